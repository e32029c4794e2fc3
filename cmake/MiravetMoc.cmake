# Runs AUTOMOC through a wrapper that leaves the compiler's implicit include directories (the C
# and C++ standard libraries, and plain libraries installed beside them) off moc's command line.
# moc's preprocessor follows every #include it can resolve, so with them each header cost it a
# walk through libstdc++ and the C library: about two thirds of appgui's moc time. moc skips an
# #include it cannot resolve without a word, and nothing there declares what moc reads (Q_OBJECT
# classes, Q_DECLARE_INTERFACE, Q_MOC_INCLUDE, the QML macros): those come from Qt, QCoro and our
# own headers, whose include directories all stay. moc writes the same files as without the
# wrapper; only its dependency files list fewer system headers. Include after find_package(Qt6).

get_target_property(_miravet_real_moc Qt6::moc LOCATION)
set(_miravet_dropped "")
foreach(dir IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
  string(APPEND _miravet_dropped "|'-I${dir}'")
endforeach()
if(_miravet_real_moc AND _miravet_dropped)
  string(SUBSTRING "${_miravet_dropped}" 1 -1 MIRAVET_MOC_DROPPED)
  set(MIRAVET_MOC_REAL "${_miravet_real_moc}")
  set(MIRAVET_MOC "${CMAKE_BINARY_DIR}/cmake/miravet-moc")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/miravet-moc.sh.in ${MIRAVET_MOC} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)

  # Gives the wrapper to every target of the tree that runs moc, once all of them exist.
  function(miravet_use_moc_wrapper dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(moc ${target} AUTOMOC)
      if(moc)
        set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE ${MIRAVET_MOC})
      endif()
    endforeach()
    get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(child IN LISTS children)
      miravet_use_moc_wrapper(${child})
    endforeach()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL miravet_use_moc_wrapper ${CMAKE_SOURCE_DIR})
endif()
