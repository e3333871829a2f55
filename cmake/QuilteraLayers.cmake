# One library per source folder, and the arrows between them enforced.
#
# quiltera_library(NAME FOLDER [DEPS ...]) makes the static library NAME of
# the .cpp files directly in FOLDER (relative to the source root) and links
# it to DEPS. quiltera_check_layers() then gives every such library a build
# step that reads the #include lines of its sources and headers: a project
# header (protocol/, platform/, server/, client/, tests/) must belong to the
# library's own folder or to a folder of a library it links, directly or
# through others. So an include that runs back up, or sideways to a library
# not linked, fails the build, not just a review.

set_property(GLOBAL PROPERTY QUILTERA_LIBRARIES "")

function(quiltera_library name folder)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp
         ${CMAKE_SOURCE_DIR}/${folder}/*.c)
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.h)
    if(sources)
        add_library(${name} STATIC ${sources})
        set(scope PUBLIC)
    else()
        add_library(${name} INTERFACE)
        set(scope INTERFACE)
    endif()
    target_include_directories(${name} ${scope} ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} ${scope} ${ARGN})
    set_property(GLOBAL APPEND PROPERTY QUILTERA_LIBRARIES ${name})
    set_property(GLOBAL PROPERTY QUILTERA_FOLDER_${name} ${folder})
    set_property(GLOBAL PROPERTY QUILTERA_FILES_${name} ${sources} ${headers})
    set(project_deps "")
    foreach(dep ${ARGN})
        if(TARGET ${dep} AND NOT dep MATCHES "::")
            list(APPEND project_deps ${dep})
        endif()
    endforeach()
    set_property(GLOBAL PROPERTY QUILTERA_DEPS_${name} ${project_deps})
endfunction()

# quiltera_group(NAME DEPS ...): an interface library that only gathers
# others (no folder of its own).
function(quiltera_group name)
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARGN})
    set_property(GLOBAL PROPERTY QUILTERA_DEPS_${name} ${ARGN})
endfunction()

# The folders a library may include from: its own and those of every
# project library it links, transitively.
function(_quiltera_allowed_folders name out)
    set(pending ${name})
    set(seen "")
    set(folders "")
    while(pending)
        list(POP_FRONT pending current)
        if(current IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${current})
        get_property(folder GLOBAL PROPERTY QUILTERA_FOLDER_${current})
        if(folder)
            list(APPEND folders ${folder})
        endif()
        get_property(deps GLOBAL PROPERTY QUILTERA_DEPS_${current})
        list(APPEND pending ${deps})
    endwhile()
    set(${out} ${folders} PARENT_SCOPE)
endfunction()

function(quiltera_check_layers)
    get_property(libraries GLOBAL PROPERTY QUILTERA_LIBRARIES)
    foreach(name ${libraries})
        _quiltera_allowed_folders(${name} allowed)
        get_property(files GLOBAL PROPERTY QUILTERA_FILES_${name})
        get_property(folder GLOBAL PROPERTY QUILTERA_FOLDER_${name})
        set(config ${CMAKE_BINARY_DIR}/layers/${name}.cmake)
        file(WRITE ${config}.new "set(LIBRARY \"${name}\")\nset(FOLDER \"${folder}\")\n"
                                 "set(ALLOWED \"${allowed}\")\nset(FILES \"${files}\")\n")
        configure_file(${config}.new ${config} COPYONLY)
        set(stamp ${CMAKE_BINARY_DIR}/layers/${name}.stamp)
        add_custom_command(
            OUTPUT ${stamp}
            COMMAND ${CMAKE_COMMAND} -DCONFIG=${config} -DSTAMP=${stamp}
                    -DROOT=${CMAKE_SOURCE_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake
            DEPENDS ${files} ${config} ${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake
            COMMENT "Checking the includes of ${name}"
            VERBATIM)
        add_custom_target(${name}_layers DEPENDS ${stamp})
        add_dependencies(${name} ${name}_layers)
    endforeach()
endfunction()
