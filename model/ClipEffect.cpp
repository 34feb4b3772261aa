#include "model/ClipEffect.h"

ClipEffect::ClipEffect()
{
    for (int i = 0; i < ParamCount; ++i)
        params[i] = AnimatableProperty(paramDefaults[i]);
}
