# Writes IN gzip-compressed (one member) to OUT, for the tools' .gz inputs.
#   -DIN=<file> -DOUT=<file.gz>
get_filename_component(dir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
file(ARCHIVE_CREATE OUTPUT ${OUT} PATHS ${IN} FORMAT raw COMPRESSION GZip)
