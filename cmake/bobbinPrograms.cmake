# bobbinPrograms.cmake -- programs of one's own in a project outside the
# tree, built as the tree builds its own (docs/outside.md). Included by the
# package's configuration, which sets BOBBIN_SHARE_DIR.
#
# bobbin_add_program(name sources...) makes three executables:
#
#   name            the program, with the programs' options and rules
#   name-explore    the explorer, with name among the programs it knows
#   name-timeline   the timeline, the same
#
# and name_setup, the program's objects built to register it by name. The
# tools run a program many times inside their own process, so each needs
# the program's objects linked in: they are the installed tools' archives
# linked whole with name_setup. Every compile of the program's sources goes
# through program_object.sh, which moves their writable data into sections
# of the program's own (put back before every run), renames a main of their
# own and sends their exit calls to the kernel; program_entry.cc, compiled
# for the program, hands those sections to the kernel.
set_property(GLOBAL PROPERTY BOBBIN_SHARE_DIR "${BOBBIN_SHARE_DIR}")

if(NOT CMAKE_OBJCOPY)
  find_program(CMAKE_OBJCOPY objcopy REQUIRED)
endif()

# bobbin_program_compiles(target name): target's sources compiled as the
# program name's, with its entry.
function(bobbin_program_compiles target name)
  get_property(share GLOBAL PROPERTY BOBBIN_SHARE_DIR)
  string(MAKE_C_IDENTIFIER "${name}" id)
  target_sources(${target} PRIVATE ${share}/program_entry.cc)
  bobbin_program_headers(${target})
  target_compile_definitions(${target} PRIVATE BOBBIN_PROGRAM_NAME="${name}"
                             BOBBIN_PROGRAM_ID=${id})
  # The renaming works on machine code, not on link-time optimisation's
  # intermediate form.
  # The stories and messages name the program's files from the project's
  # top.
  target_compile_options(${target} PRIVATE -fno-lto -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
  foreach(language C CXX)
    set_property(TARGET ${target} PROPERTY ${language}_COMPILER_LAUNCHER
                 sh ${share}/program_object.sh ${id} ${CMAKE_OBJCOPY})
  endforeach()
endfunction()

# bobbin_program_headers(target): the kernel's headers and language, without
# linking the kernel (which each executable links whole, once).
function(bobbin_program_headers target)
  target_include_directories(${target} PRIVATE
                             $<TARGET_PROPERTY:bobbin::kernel,INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_features(${target} PRIVATE cxx_std_17)
endfunction()

# bobbin_link_whole(target libraries...): every object of each installed
# archive, as the tree links its object libraries: the kernel's heap
# accounting and the tools' parts are reached by nothing a linker follows.
function(bobbin_link_whole target)
  set(libraries)
  foreach(library ${ARGN})
    list(APPEND libraries "$<LINK_LIBRARY:WHOLE_ARCHIVE,bobbin::${library}>")
  endforeach()
  target_link_libraries(${target} PRIVATE ${libraries} ${CMAKE_DL_LIBS})
  # The archives' objects are linked as the tree compiled them: their
  # machine code, not optimised again with this project's flags.
  target_link_options(${target} PRIVATE -fno-lto)
endfunction()

function(bobbin_add_program name)
  get_property(share GLOBAL PROPERTY BOBBIN_SHARE_DIR)
  add_executable(${name} ${ARGN})
  bobbin_program_compiles(${name} ${name})
  # The executable's main, compiled without the launcher: it starts the
  # program registered under its name.
  add_library(${name}_main OBJECT ${share}/program_entry.cc)
  bobbin_program_headers(${name}_main)
  target_compile_definitions(${name}_main PRIVATE BOBBIN_PROGRAM_NAME="${name}"
                             BOBBIN_PROGRAM_EXECUTABLE)
  target_link_libraries(${name} PRIVATE ${name}_main)
  bobbin_link_whole(${name} kernel)

  add_library(${name}_setup OBJECT ${ARGN})
  bobbin_program_compiles(${name}_setup ${name})
  foreach(tool explore timeline)
    add_executable(${name}-${tool})
    set_target_properties(${name}-${tool} PROPERTIES LINKER_LANGUAGE CXX)
    target_link_libraries(${name}-${tool} PRIVATE ${name}_setup)
    bobbin_link_whole(${name}-${tool} ${tool}_main tools kernel)
  endforeach()
endfunction()
