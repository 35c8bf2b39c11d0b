# Turns the console font (a gzip-compressed PSF1 file of 256 glyphs, 8 x 16, code page 437 order)
# into a C++ table, so that the program carries its glyphs and needs no font file at run time.
# Usage: cmake -DFONT=default8x16.psf.gz -DOUTPUT=Font8x16.cpp -P FontTable.cmake

get_filename_component(work "${OUTPUT}" DIRECTORY)
set(raw "${work}/font8x16.psf")
execute_process(COMMAND gzip -dc "${FONT}" OUTPUT_FILE "${raw}" RESULT_VARIABLE unpacked)
if(NOT unpacked EQUAL 0)
    message(FATAL_ERROR "cannot unpack ${FONT} (install Debian's console-data package)")
endif()

file(READ "${raw}" header LIMIT 4 HEX)
string(SUBSTRING "${header}" 0 4 magic)
string(SUBSTRING "${header}" 6 2 height)
if(NOT magic STREQUAL "3604" OR NOT height STREQUAL "10")
    message(FATAL_ERROR "${FONT} is not an 8 x 16 PSF1 font")
endif()

file(READ "${raw}" glyphs OFFSET 4 LIMIT 4096 HEX)
string(LENGTH "${glyphs}" length)
if(NOT length EQUAL 8192)
    message(FATAL_ERROR "${FONT} holds fewer than 256 glyphs")
endif()

set(body "")
foreach(glyph RANGE 0 255)
    set(line "    {")
    foreach(pixelRow RANGE 0 15)
        math(EXPR at "(${glyph} * 16 + ${pixelRow}) * 2")
        string(SUBSTRING "${glyphs}" ${at} 2 byte)
        string(APPEND line "0x${byte},")
    endforeach()
    string(APPEND body "${line}},\n")
endforeach()

file(WRITE "${OUTPUT}" "// Generated from ${FONT} at build time; do not edit.
#include \"console/x11/Font.h\"

namespace console {

const std::uint8_t kFont8x16[256][16] = {
${body}};

} // namespace console
")
file(REMOVE "${raw}")
