# Written projects are read back with XPath and validated with xmllint against the FCPXML DTD,
# which is not ours to ship: it is looked for beside the repository, or named by
# ORVANE_TEST_FCPXML_DTD when the tests run.
list(APPEND ORVANE_TEST_LIBS orvane_platform_xml orvane_platform_media orvane_platform_pdf orvane_platform_graphics)
set(ORVANE_FCPXML_DTD "" CACHE FILEPATH "FCPXML 1.10 DTD the project tests validate against")
if(NOT ORVANE_FCPXML_DTD)
  foreach(candidate ${PROJECT_SOURCE_DIR}/../shared/fixtures/fcpxml/FCPXMLv1_10.dtd
                    ${PROJECT_SOURCE_DIR}/../../shared/fixtures/fcpxml/FCPXMLv1_10.dtd)
    if(EXISTS ${candidate})
      get_filename_component(ORVANE_FCPXML_DTD ${candidate} ABSOLUTE)
      break()
    endif()
  endforeach()
endif()
if(ORVANE_FCPXML_DTD)
  list(APPEND ORVANE_TEST_DEFINITIONS ORVANE_FCPXML_DTD="${ORVANE_FCPXML_DTD}")
endif()
