# The screens exist only in a build with Qt; their tests run on the offscreen platform.
if(NOT ORVANE_GUI)
  set(ORVANE_TEST_SKIP ON)
else()
  find_package(Qt6 REQUIRED COMPONENTS Test)
  list(APPEND ORVANE_TEST_LIBS Qt6::Test orvane_platform_dbus)
  # The desk's QR code is read back with zbar.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ZBAR REQUIRED IMPORTED_TARGET zbar)
  list(APPEND ORVANE_TEST_LIBS PkgConfig::ZBAR orvane_platform_qr orvane_production orvane_words)
  # The windowed binary is started once, to stop it with a signal.
  list(APPEND ORVANE_TEST_DEFINITIONS ORVANE_EXECUTABLE="$<TARGET_FILE:orvane>")
  # Files of the suite are compiled together, so one that includes Qt first would turn the export
  # plan's `slots` into Qt's keyword for the next: its keywords are off for the whole suite.
  list(APPEND ORVANE_TEST_DEFINITIONS QT_NO_KEYWORDS)
endif()
# The preview player's OpenGL tests need a display: they run once more under a virtual one.
if(ORVANE_GUI)
  add_test(NAME PreviewPlayerGL.OnAVirtualDisplay
           COMMAND xvfb-run -a -s "-screen 0 1280x800x24" $<TARGET_FILE:orvane_ui_tests>
                   --gtest_filter=PreviewPlayerGL.*:WindowPlayerGL.*)
  set_tests_properties(PreviewPlayerGL.OnAVirtualDisplay PROPERTIES LABELS ui ENVIRONMENT "ORVANE_UI_TEST_PLATFORM=xcb")
endif()
# Text that must fit is checked once more in real windows on a virtual display, where sheets are
# windows of their own.
if(ORVANE_GUI)
  add_test(NAME TextFit.OnAVirtualDisplay
           COMMAND xvfb-run -a -s "-screen 0 1600x1000x24" $<TARGET_FILE:orvane_ui_tests> --gtest_filter=TextFit.*)
  set_tests_properties(TextFit.OnAVirtualDisplay PROPERTIES LABELS ui ENVIRONMENT "ORVANE_UI_TEST_PLATFORM=xcb")
endif()
# The Frame.io panel's test sends a real upload to the HTTPS stand-in of the delivery tests.
if(ORVANE_GUI)
  find_package(OpenSSL 3 REQUIRED)
  list(APPEND ORVANE_TEST_LIBS OpenSSL::SSL OpenSSL::Crypto orvane_delivery orvane_platform_net)
endif()
