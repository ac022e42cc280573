# Two raw NV12 tracks for vorn_dev 360: 200 × 64 strips (faces of 64 from
# x = 4), 19,200 bytes each, of printable bytes in repeating ramps; and one
# track a byte short.
#   -DDIR=<folder>
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
string(REPEAT "0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]^_abcdefghijklmnopqrstuvwxyz" 1 ramp)
string(LENGTH "${ramp}" n)
math(EXPR times "19200 / ${n} + 1")
string(REPEAT "${ramp}" ${times} long)
string(SUBSTRING "${long}" 0 19200 t0)
string(SUBSTRING "${long}" 7 19200 t1)
string(SUBSTRING "${long}" 0 19199 short)
file(WRITE ${DIR}/t0.nv12 "${t0}")
file(WRITE ${DIR}/t1.nv12 "${t1}")
file(WRITE ${DIR}/short.nv12 "${short}")
