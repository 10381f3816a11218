#pragma once

// The former name of GetLambdaGamma.h, kept for a release so that code
// written against it still builds.
#include "GetLambdaGamma.h"
