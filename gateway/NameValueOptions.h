#pragma once

// The name-value options of the MEX functions that take them. The first
// text input after the positional ones starts them, and they go on in pairs
// of a name and its value: maxentWeights (F, t, 'Threads', 2) passes no
// prior. Names match whatever their case, as in Octave's optimset; a name
// given twice keeps its last value.

#include "mex.h"

#include "CallChecks.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace qel {

// An option whose value is a positive integer: a real numeric scalar, not
// sparse, finite, whole and at least 1. A value above limit is taken as
// limit.
struct CountOption {
    char const* name;  // as the help spells it
    std::size_t limit;
    std::size_t value; // the default, until the call gives one
};

// An option whose value the function checks itself (a text, an array):
// readOptions keeps the last one given, or null.
struct ValueOption {
    char const* name;
    mxArray const* value = nullptr;
};

// The position of the first text input at or after first (the inputs
// before it are never options), or nrhs when there is none: the count of
// the positional inputs.
int optionsStart(int nrhs, mxArray const* const prhs[], int first);

// Reads prhs[start .. nrhs) into the options. The failure is
//   UnknownOption  a name that is none of theirs, or an input where a name
//                  belongs that is not text
//   BadOption      a name without a value, or a value that is not a
//                  positive integer
// naming the option, and for an unknown one, those there are.
Outcome readOptions(int start, int nrhs, mxArray const* const prhs[], std::initializer_list<CountOption*> options);

// The same with options of both kinds, the value options named first in
// the list of those there are; a value option needs a value of any kind.
Outcome readOptions(int start, int nrhs, mxArray const* const prhs[], std::initializer_list<ValueOption*> values,
                    std::initializer_list<CountOption*> counts);

// A value of 'Names': a cell of count texts (each a row of characters, or
// empty), read into texts; false for anything else.
bool readTexts(mxArray const* cell, std::size_t count, std::vector<std::string>& texts);

} // namespace qel
