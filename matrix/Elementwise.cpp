#include "RealMatrix.h"
