# Writes the dialog texts of the module's resource script as a C++ table, so that the packer's
# translation template always lists what the module's dialogs really show.
#   cmake -DRC=kivsfx.rc -DOUT=dialog_texts.inc -P dialog_texts.cmake
# Each row: kind, dialog name, control id, control class, text (for the size row: width and
# height in dialog units).

function(c_string text out)
  string(REPLACE "\"\"" "\"" text "${text}")  # the resource compiler's doubled quote
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

file(STRINGS "${RC}" lines ENCODING UTF-8)
set(rows "")
set(dialog "")
set(quoted "\"((\"\"|[^\"])*)\"")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line MATCHES "^([A-Za-z0-9_]+)[ \t]+DIALOG(EX)?[ \t]+[-0-9]+[ \t]*,[ \t]*[-0-9]+[ \t]*,[ \t]*([0-9]+)[ \t]*,[ \t]*([0-9]+)")
    set(dialog "${CMAKE_MATCH_1}")
    string(APPEND rows "    {DialogText::Size, \"${dialog}\", 0, \"\", \"${CMAKE_MATCH_3}*${CMAKE_MATCH_4}\"},\n")
  elseif(dialog AND line MATCHES "^CAPTION[ \t]+${quoted}")
    c_string("${CMAKE_MATCH_1}" text)
    string(APPEND rows "    {DialogText::Caption, \"${dialog}\", 0, \"\", ${text}},\n")
  elseif(dialog AND line MATCHES "^CONTROL[ \t]+${quoted}[ \t]*,[ \t]*([-A-Za-z0-9_]+)[ \t]*,[ \t]*\"([^\"]*)\"")
    set(id "${CMAKE_MATCH_3}")
    set(class "${CMAKE_MATCH_4}")
    if(NOT CMAKE_MATCH_1 STREQUAL "")
      c_string("${CMAKE_MATCH_1}" text)
      string(APPEND rows "    {DialogText::Control, \"${dialog}\", ${id}, \"${class}\", ${text}},\n")
    endif()
  elseif(dialog AND line MATCHES "^([A-Z]+)[ \t]+${quoted}[ \t]*,[ \t]*([-A-Za-z0-9_]+)")
    # LTEXT, PUSHBUTTON, GROUPBOX and the other short control statements
    set(kind "${CMAKE_MATCH_1}")
    set(id "${CMAKE_MATCH_3}")
    if(NOT CMAKE_MATCH_2 STREQUAL "" AND NOT kind STREQUAL "FONT")
      set(class "STATIC")
      if(kind MATCHES "BUTTON|BOX")
        set(class "BUTTON")
      endif()
      c_string("${CMAKE_MATCH_2}" text)
      string(APPEND rows "    {DialogText::Control, \"${dialog}\", ${id}, \"${class}\", ${text}},\n")
    endif()
  elseif(line STREQUAL "END")
    # a dialog's control list ends; the next DIALOG line starts another
  endif()
endforeach()
if(rows STREQUAL "")
  message(FATAL_ERROR "no dialog found in ${RC}")
endif()
set(content "// Generated from kivsfx.rc by cmake/dialog_texts.cmake; do not edit.\n${rows}")
file(WRITE "${OUT}" "${content}")
