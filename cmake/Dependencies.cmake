# The system libraries, each as one imported target:
#   Kelvane::FFmpeg  avformat, avcodec, avutil, avfilter, swscale, swresample
#   Kelvane::OpenCV  core, imgproc, tracking
#   Kelvane::SDL2
#   JPEG::JPEG       libjpeg (libjpeg-turbo, the library Qt's JPEG reader decodes with)
find_package(PkgConfig REQUIRED)
pkg_check_modules(KELVANE_FFMPEG REQUIRED IMPORTED_TARGET
    libavformat libavcodec libavutil libavfilter libswscale libswresample)
add_library(Kelvane::FFmpeg ALIAS PkgConfig::KELVANE_FFMPEG)

find_package(OpenCV 4 REQUIRED COMPONENTS core imgproc tracking)
add_library(kelvane_opencv INTERFACE)
target_link_libraries(kelvane_opencv INTERFACE opencv_core opencv_imgproc opencv_tracking)
target_include_directories(kelvane_opencv SYSTEM INTERFACE ${OpenCV_INCLUDE_DIRS})
add_library(Kelvane::OpenCV ALIAS kelvane_opencv)

find_package(SDL2 REQUIRED)
add_library(Kelvane::SDL2 ALIAS SDL2::SDL2)

# A JPEG's headers are read by the library that decodes it, so that what a
# decode keeps is known before it begins.
find_package(JPEG REQUIRED)
