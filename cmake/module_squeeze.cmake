# The Windows module is stored with its code and data compressed (tools/squeeze): after the link,
# kivsqueeze rewrites kivsfx.exe, keeping the linked file as kivsfx-unsqueezed.exe. kivsqueeze
# runs at build time, so in a cross build it is compiled with the build machine's compiler.
# The Windows image layer (tools/pe) is shared with the packer, which rewrites the resources of an
# installer's module.
set(PE_SOURCES ${CMAKE_SOURCE_DIR}/tools/pe/pe_image.cpp ${CMAKE_SOURCE_DIR}/tools/pe/resource_tree.cpp
    ${CMAKE_SOURCE_DIR}/tools/pe/image_resources.cpp ${CMAKE_SOURCE_DIR}/tools/pe/icon_file.cpp
    ${CMAKE_SOURCE_DIR}/tools/pe/version_resource.cpp)
set(PE_HEADERS tools/pe/pe_bytes.h tools/pe/pe_image.h tools/pe/resource_tree.h tools/pe/image_resources.h
    tools/pe/icon_file.h tools/pe/version_resource.h tools/pe/module_markers.h)
add_library(kivpe STATIC ${PE_SOURCES})
target_include_directories(kivpe PUBLIC tools/pe)

set(SQUEEZE_SOURCES ${CMAKE_SOURCE_DIR}/tools/squeeze/pe_squeezer.cpp ${CMAKE_SOURCE_DIR}/tools/squeeze/squeeze_encoder.cpp)
add_library(kivsqueezecore STATIC ${SQUEEZE_SOURCES})  # also for the tests of a Windows build
target_include_directories(kivsqueezecore PUBLIC tools/squeeze src)
target_link_libraries(kivsqueezecore PUBLIC kivpe)
if(NOT WIN32)
  add_executable(kivsqueeze tools/squeeze/kivsqueeze_main.cpp)
  target_link_libraries(kivsqueeze PRIVATE kivsqueezecore)
  return()
endif()

option(KIV_SQUEEZE "Store the Windows module's code and data compressed" ON)
if(NOT KIV_SQUEEZE)
  return()
endif()

# The start-up code: one function, inlined throughout, that needs no relocation and no data
# outside its code (kivsqueeze checks both).
add_library(kivsfx_startup OBJECT tools/squeeze/image_stub.cpp)
target_include_directories(kivsfx_startup PRIVATE src tools/squeeze)
target_compile_options(kivsfx_startup PRIVATE -Os -ffreestanding -fno-builtin -fno-exceptions -fno-rtti
  -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector -fno-jump-tables
  -fno-tree-loop-distribute-patterns -fno-tree-vectorize -fno-ident)

find_program(KIV_HOST_CXX NAMES g++ c++ clang++ NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(SQUEEZE_TOOL ${CMAKE_BINARY_DIR}/host/kivsqueeze)
add_custom_command(OUTPUT ${SQUEEZE_TOOL}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
  COMMAND ${KIV_HOST_CXX} -O2 -std=c++17 -I${CMAKE_SOURCE_DIR}/tools/squeeze -I${CMAKE_SOURCE_DIR}/tools/pe
          -I${CMAKE_SOURCE_DIR}/src ${SQUEEZE_SOURCES} ${PE_SOURCES} ${CMAKE_SOURCE_DIR}/tools/squeeze/kivsqueeze_main.cpp
          -o ${SQUEEZE_TOOL}
  DEPENDS ${SQUEEZE_SOURCES} ${PE_SOURCES} ${PE_HEADERS} tools/squeeze/kivsqueeze_main.cpp tools/squeeze/pe_squeezer.h
          tools/squeeze/squeeze_encoder.h tools/squeeze/squeezed_image.h
  COMMENT "Building kivsqueeze for the build machine" VERBATIM)
add_custom_target(kivsqueeze_host DEPENDS ${SQUEEZE_TOOL})
add_dependencies(kivsfx kivsqueeze_host kivsfx_startup)
# A new start-up code or squeezer links the module again, which squeezes it again.
set_property(TARGET kivsfx APPEND PROPERTY LINK_DEPENDS ${SQUEEZE_TOOL} $<TARGET_OBJECTS:kivsfx_startup>)

add_custom_command(TARGET kivsfx POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:kivsfx> ${CMAKE_BINARY_DIR}/kivsfx-unsqueezed.exe
  COMMAND ${SQUEEZE_TOOL} ${CMAKE_BINARY_DIR}/kivsfx-unsqueezed.exe $<TARGET_OBJECTS:kivsfx_startup> $<TARGET_FILE:kivsfx>
  VERBATIM)
