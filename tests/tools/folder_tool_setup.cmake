# A scratch folder for vorn_dev folder: a GoPro chapter, a file already named
# as its new name would be, and the chapter's proxy.
#   -DDIR=<folder>
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
file(WRITE ${DIR}/GX010123.MP4 "video")
file(WRITE ${DIR}/Run_3.MP4 "other")
file(WRITE ${DIR}/GL010123.LRV "proxy")
