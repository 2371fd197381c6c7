# Most of a file's compile time here is Qt's own headers read again, ten seconds and more
# for <QTest> alone. Each group of targets reads them once, into one precompiled header
# that its targets reuse. A header is reused only where the compiler's flags and the
# macros the header tests (QT_GUI_LIB, QT_WIDGETS_LIB, QT_NETWORK_LIB) are the same, so a
# group is chosen by the Qt modules a target links. -Winvalid-pch says when one is not.
#
# The fuzz and package presets build without them, and so show an include a file forgot.
option(QH74_PCH "Reuse one precompiled header of Qt's headers per group of targets" ON)

# qh74_pch_group(name LIBS lib... HEADERS header...): the group's header, made once.
function(qh74_pch_group name)
    cmake_parse_arguments(ARG "" "" "LIBS;HEADERS" ${ARGN})
    add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch/empty.cpp)
    set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    target_link_libraries(${name} PRIVATE qh74_warnings ${ARG_LIBS})
    if(QH74_PCH)
        list(TRANSFORM ARG_HEADERS REPLACE "(.+)" "$<$<COMPILE_LANGUAGE:CXX>:<\\1>>")
        target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
    endif()
endfunction()

# qh74_use_pch(target group): the target reads the group's header instead of its own.
function(qh74_use_pch target group)
    if(QH74_PCH)
        target_precompile_headers(${target} REUSE_FROM ${group})
    endif()
endfunction()
