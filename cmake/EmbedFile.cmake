# Writes INPUT as a data block into the C++ file OUTPUT: a 32-bit little-endian
# byte count, then the bytes; the block is the EmbeddedBlock named SYMBOL.
file(READ "${INPUT}" _hex HEX)
file(SIZE "${INPUT}" _size)
math(EXPR _b0 "${_size} & 255")
math(EXPR _b1 "(${_size} >> 8) & 255")
math(EXPR _b2 "(${_size} >> 16) & 255")
math(EXPR _b3 "(${_size} >> 24) & 255")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" _bytes "${_bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; do not edit.\n"
  "#include \"libs/wxkr/guiutils.h\"\n\n"
  "namespace {\nconst unsigned char kData[] = {${_b0},${_b1},${_b2},${_b3},\n${_bytes}};\n}  // namespace\n\n"
  "extern const EmbeddedBlock ${SYMBOL};\n"
  "const EmbeddedBlock ${SYMBOL} = {kData, sizeof kData};\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
