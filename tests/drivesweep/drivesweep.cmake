# The drive sweep's judging of a roll, and one short part of the sweep where root and loop devices
# allow it (tools/drivesweep).
list(APPEND ORVANE_TEST_LIBS orvane_drivesweep_parts)
