# The platform layers under test, each by name.
list(APPEND ORVANE_TEST_LIBS
  orvane_platform_core orvane_platform_crypto orvane_platform_dbus orvane_platform_disks
  orvane_platform_concurrency orvane_platform_fs orvane_platform_net orvane_platform_settings orvane_platform_xml)
