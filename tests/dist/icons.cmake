# The program's icons as the build paints them: a PNG of each theme size, that size square,
# with an alpha channel, and the SVG carrying the largest.
#   cmake -DDIR=icons -DSIZES=16;32;... -P icons.cmake
foreach(size IN LISTS SIZES)
  set(png "${DIR}/vimbrel-${size}.png")
  if(NOT EXISTS "${png}")
    message(FATAL_ERROR "${png} is missing")
  endif()
  # The signature, then IHDR: width and height big-endian, bit depth, colour type 6 (RGBA).
  file(READ "${png}" head LIMIT 26 HEX)
  string(SUBSTRING "${head}" 0 16 signature)
  string(SUBSTRING "${head}" 32 8 width)
  string(SUBSTRING "${head}" 40 8 height)
  string(SUBSTRING "${head}" 50 2 colour)
  math(EXPR width "0x${width}")
  math(EXPR height "0x${height}")
  if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT width EQUAL size OR NOT height EQUAL size
     OR NOT colour STREQUAL "06")
    message(FATAL_ERROR "${png}: ${width}x${height}, colour type ${colour}; want ${size}x${size} RGBA")
  endif()
  set(largest "${png}")
endforeach()
file(READ "${DIR}/vimbrel.svg" svg)
if(NOT svg MATCHES "^<\\?xml[^\n]*\n<svg xmlns=\"http://www.w3.org/2000/svg\"" OR
   NOT svg MATCHES "data:image/png;base64,iVBORw0KGgo")
  message(FATAL_ERROR "${DIR}/vimbrel.svg is no SVG carrying a PNG")
endif()
