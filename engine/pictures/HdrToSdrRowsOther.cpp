// HdrToSdr's band functions on processors this build knows no wider vectors
// of: the ordinary ones serve.

#include "engine/pictures/HdrToSdrRows.h"

HdrToSdrRows::Rows HdrToSdrRows::wideRows(bool)
{
    return nullptr;
}
