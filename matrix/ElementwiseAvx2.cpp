// The element loops of ElementLoops.h compiled with -mavx2: this file is
// built only for x86 and entered only where processorHas(avx2).

#include "ElementLoops.h"

#if !defined(__AVX2__)
#error "ElementwiseAvx2.cpp is compiled with -mavx2 or not at all"
#endif

namespace qel::detail {

ElementLoops avx2ElementLoops()
{
    return elementLoopsHere();
}

} // namespace qel::detail
