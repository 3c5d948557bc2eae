# install.cmake -- what `cmake --install` puts in a prefix, so that a project
# outside the tree builds, runs, explores, draws and debugs programs of its
# own on the kernel (docs/outside.md):
#
#   bin/                    bobbin, bobbin-explore, bobbin-timeline (the tree's programs)
#   include/bobbin/         threads/program.h and the kernel headers it includes
#   lib/                    the kernel, the tools' shared objects, each tool's own
#   lib/cmake/bobbin/       the package: find_package(bobbin), bobbin_add_program
#   share/bobbin/           a program's entry and its compiler launcher, the gdb extension
#
# The installed tools are the tree's own objects, archived: an outside
# program's explorer and timeline are those archives linked whole with the
# program's objects, as the tree links its tools with every program.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# bobbin_install_archive(target export objects...): a static library of the
# given objects, installed under the package's name bobbin::export.
function(bobbin_install_archive target export)
  add_library(${target} STATIC ${ARGN})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME bobbin_${export} EXPORT_NAME ${export})
  install(TARGETS ${target} EXPORT bobbinTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  add_dependencies(bobbin_installed ${target})
endfunction()

# Whatever install copies is built by the install itself, so that it works
# after any of the documented builds (`make run` builds the menu program
# alone, `make programs` no kernel archive): the step below builds
# bobbin_installed first, which is nothing more to do after `make test`.
add_custom_target(bobbin_installed)
add_dependencies(bobbin_installed bobbin bobbin-explore bobbin-timeline)
install(CODE "
  set(options)
  if(CMAKE_INSTALL_CONFIG_NAME)
    list(APPEND options --config \${CMAKE_INSTALL_CONFIG_NAME})
  endif()
  if(NOT DEFINED ENV{CMAKE_BUILD_PARALLEL_LEVEL})
    cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
    list(APPEND options --parallel \${cores})
  endif()
  execute_process(COMMAND \"${CMAKE_COMMAND}\" --build \"${CMAKE_BINARY_DIR}\"
                          --target bobbin_installed \${options}
                  RESULT_VARIABLE built)
  if(NOT built EQUAL 0)
    message(FATAL_ERROR \"bobbin: building what is installed failed\")
  endif()")

# Under link-time optimisation the archived objects carry machine code
# beside their intermediate form, so that a project outside links the
# kernel and the tools as the tree compiled them, whatever its own flags,
# and without optimising them again at every link.
if(BOBBIN_IPO AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  foreach(target bobbin_kernel bobbin_explore bobbin_explore_base bobbin_tracecheck
                 bobbin_programs bobbin_explore_main bobbin_timeline_main)
    target_compile_options(${target} PRIVATE -ffat-lto-objects)
  endforeach()
endif()

bobbin_install_archive(bobbin_kernel_archive kernel $<TARGET_OBJECTS:bobbin_kernel>)
target_include_directories(bobbin_kernel_archive INTERFACE
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/bobbin>)
target_compile_features(bobbin_kernel_archive INTERFACE cxx_std_17)
bobbin_install_archive(bobbin_tools_archive tools
  $<TARGET_OBJECTS:bobbin_explore> $<TARGET_OBJECTS:bobbin_explore_base>
  $<TARGET_OBJECTS:bobbin_tracecheck> $<TARGET_OBJECTS:bobbin_programs>)
bobbin_install_archive(bobbin_explore_main_archive explore_main
  $<TARGET_OBJECTS:bobbin_explore_main>)
bobbin_install_archive(bobbin_timeline_main_archive timeline_main
  $<TARGET_OBJECTS:bobbin_timeline_main>)

install(TARGETS bobbin bobbin-explore bobbin-timeline RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The headers are threads/program.h and what it includes, and the one the
# program's entry adds; the switch, the stacks, the scheduler, the interrupt
# controller, the observation point and every tool's headers stay inside.
foreach(header
    threads/program.h threads/alarm.h threads/list.h threads/registry.h threads/run.h
    threads/synch.h threads/synclist.h threads/system.h threads/thread.h threads/utility.h
    machine/run_context.h machine/stats.h machine/sysdep.h threads/firststate.h)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/bobbin/${folder})
endforeach()

set(BOBBIN_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/bobbin)
set(BOBBIN_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/bobbin)
install(FILES threads/program_entry.cc cmake/program_object.sh DESTINATION ${BOBBIN_SHARE_DIR})
install(FILES tools/gdb/bobbin.py DESTINATION ${BOBBIN_SHARE_DIR}/gdb)

install(EXPORT bobbinTargets NAMESPACE bobbin:: FILE bobbinTargets.cmake
        DESTINATION ${BOBBIN_PACKAGE_DIR})
configure_package_config_file(cmake/bobbinConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/bobbinConfig.cmake
  INSTALL_DESTINATION ${BOBBIN_PACKAGE_DIR}
  PATH_VARS BOBBIN_SHARE_DIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/bobbinConfigVersion.cmake
  VERSION 1.0 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/bobbinConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/bobbinConfigVersion.cmake
              cmake/bobbinPrograms.cmake
        DESTINATION ${BOBBIN_PACKAGE_DIR})
