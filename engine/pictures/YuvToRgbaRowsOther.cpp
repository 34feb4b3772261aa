// PictureToRgba's band functions on processors this build knows no wider
// vectors of: the ordinary ones serve.

#include "engine/pictures/YuvToRgbaRows.h"

YuvToRgbaRows::Rows YuvToRgbaRows::wideRows(bool)
{
    return nullptr;
}
