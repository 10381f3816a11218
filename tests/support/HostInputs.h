#pragma once

// Inputs of a MEX call for tables of cases: each input is a maker, so that a
// case can be written once and its arrays made fresh for every call.

#include "MexHost.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace host_inputs {

using Maker = std::function<mexhost::ArrayPtr()>;

struct Inputs {
    std::vector<mexhost::ArrayPtr> arrays;

    std::vector<mxArray const*> handles() const
    {
        std::vector<mxArray const*> result;
        for (mexhost::ArrayPtr const& a : arrays)
            result.push_back(a.get());
        return result;
    }
};

inline Inputs inputsOf(std::vector<Maker> const& makers)
{
    Inputs inputs;
    for (Maker const& make : makers)
        inputs.arrays.push_back(make());
    return inputs;
}

inline Maker scalar(double v) { return [v] { return mexhost::makeScalar(v); }; }
inline Maker row(std::vector<double> v) { return [v] { return mexhost::makeRow(v); }; }
inline Maker text(std::string s) { return [s] { return mexhost::makeChar(s); }; }
// A 1 x n cell of what the makers make.
inline Maker cell(std::vector<Maker> elements)
{
    return [elements] {
        std::vector<mexhost::ArrayPtr> made;
        for (Maker const& make : elements)
            made.push_back(make());
        std::size_t const count = made.size();
        return mexhost::makeCell(1, count, std::move(made));
    };
}
inline Maker logical() { return [] { return mexhost::makeLogical(1, 1); }; }
inline Maker numeric(mexhost::ClassId id, std::size_t n)
{
    return [id, n] { return mexhost::makeNumeric(id, 1, n); };
}
inline Maker sparse(std::vector<double> nonzeros)
{
    return [nonzeros] { return mexhost::makeSparse(3, 3, nonzeros); };
}
inline Maker emptyDouble(std::size_t rows, std::size_t cols)
{
    return [rows, cols] { return mexhost::makeDouble(rows, cols, {}); };
}
inline Maker numericScalar(mexhost::ClassId id, double v)
{
    return [id, v] { return mexhost::makeNumericScalar(id, v); };
}
inline Maker doubles(std::vector<std::size_t> dims, std::vector<double> v)
{
    return [dims, v] { return mexhost::makeDouble(dims, v); };
}
// rows x cols of class id (double or logical), sparse, from its values in
// full, column-major.
inline Maker sparseOf(mexhost::ClassId id, std::size_t rows, std::size_t cols, std::vector<double> full)
{
    return [=] { return mexhost::makeSparseOf(id, rows, cols, full); };
}

// Whether two double arrays hold the same elements to the bit.
inline bool sameBits(mxArray const* a, mxArray const* b)
{
    std::size_t const n = mxGetNumberOfElements(a);
    return n == mxGetNumberOfElements(b) && std::memcmp(mxGetPr(a), mxGetPr(b), n * sizeof(double)) == 0;
}

} // namespace host_inputs
