#include "NameValueOptions.h"

#include <cmath>
#include <cstring>
#include <string>

namespace qel {

namespace {

// ASCII only: a name with any other character is none of the options'.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(char const* given, char const* option)
{
    for (; *given != '\0' && *option != '\0'; ++given, ++option)
        if (lower(*given) != lower(*option))
            return false;
    return *given == *option;
}

// A name as the caller wrote it, for a message and to be matched; one
// longer than any option's by far is none of them, and is shown by its
// length, so a pasted paragraph does not become the message.
constexpr std::size_t longestName = 63; // characters

struct Name {
    char text[4 * longestName + 1]; // room for each character as several bytes
    bool tooLong;
};

Name nameOf(mxArray const* input)
{
    Name name;
    name.text[0] = '\0';
    // A host copies nothing into a text too short for the whole name.
    name.tooLong = mxGetNumberOfElements(input) > longestName || mxGetString(input, name.text, sizeof name.text) != 0;
    return name;
}

// Whether the characters of input, read into name, are those of option
// whatever their case: as many of them (a character '\0' among them ends the
// text early, one beyond ASCII makes it longer) and the same letters.
bool names(mxArray const* input, Name const& name, char const* option)
{
    return !name.tooLong && std::strlen(name.text) == mxGetNumberOfElements(input) && sameName(name.text, option);
}

std::string shown(mxArray const* input, Name const& name)
{
    if (name.tooLong)
        return "of " + std::to_string(mxGetNumberOfElements(input)) + " characters";
    return std::string("'") + name.text + "'";
}

// " (options: MaxIterations, Threads)"
std::string optionList(std::initializer_list<ValueOption*> values, std::initializer_list<CountOption*> options)
{
    std::string list = " (options:";
    char const* separator = " ";
    for (ValueOption const* option : values) {
        list += separator;
        list += option->name;
        separator = ", ";
    }
    for (CountOption const* option : options) {
        list += separator;
        list += option->name;
        separator = ", ";
    }
    return list + ")";
}

bool isPositiveInteger(mxArray const* value)
{
    if (!mxIsNumeric(value) || mxIsComplex(value) || mxIsSparse(value) || mxGetNumberOfElements(value) != 1)
        return false;
    double const x = mxGetScalar(value);
    return std::isfinite(x) && x >= 1.0 && x == std::floor(x);
}

std::size_t countOf(mxArray const* value, std::size_t limit)
{
    double const x = mxGetScalar(value);
    return x >= static_cast<double>(limit) ? limit : static_cast<std::size_t>(x);
}

} // namespace

int optionsStart(int nrhs, mxArray const* const prhs[], int first)
{
    for (int k = first; k < nrhs; ++k)
        if (mxIsChar(prhs[k]))
            return k;
    return nrhs;
}

Outcome readOptions(int start, int nrhs, mxArray const* const prhs[], std::initializer_list<CountOption*> options)
{
    return readOptions(start, nrhs, prhs, {}, options);
}

Outcome readOptions(int start, int nrhs, mxArray const* const prhs[], std::initializer_list<ValueOption*> values,
                    std::initializer_list<CountOption*> options)
{
    for (int k = start; k < nrhs; k += 2) {
        if (!mxIsChar(prhs[k]))
            return Failure{Cause::UnknownOption,
                           "Arg " + std::to_string(k + 1) + " must be an option name" + optionList(values, options)};
        Name const name = nameOf(prhs[k]);
        ValueOption* valued = nullptr;
        for (ValueOption* option : values)
            if (names(prhs[k], name, option->name))
                valued = option;
        if (valued != nullptr) {
            if (k + 1 == nrhs)
                return Failure{Cause::BadOption, std::string("Option '") + valued->name + "' needs a value"};
            valued->value = prhs[k + 1];
            continue;
        }
        CountOption* found = nullptr;
        for (CountOption* option : options)
            if (names(prhs[k], name, option->name))
                found = option;
        if (found == nullptr)
            return Failure{Cause::UnknownOption,
                           "Unknown option " + shown(prhs[k], name) + optionList(values, options)};
        std::string const takes = std::string("Option '") + found->name + "' ";
        if (k + 1 == nrhs)
            return Failure{Cause::BadOption, takes + "needs a value: a positive integer"};
        if (!isPositiveInteger(prhs[k + 1]))
            return Failure{Cause::BadOption, takes + "must be a positive integer"};
        found->value = countOf(prhs[k + 1], found->limit);
    }
    return std::nullopt;
}

bool readTexts(mxArray const* cell, std::size_t count, std::vector<std::string>& texts)
{
    if (!mxIsCell(cell) || mxGetNumberOfElements(cell) != count)
        return false;
    texts.clear();
    for (std::size_t k = 0; k < count; ++k) {
        mxArray const* const text = mxGetCell(cell, k);
        if (text == nullptr || !mxIsChar(text) || (mxGetM(text) > 1))
            return false;
        std::vector<char> buffer(4 * mxGetNumberOfElements(text) + 1);
        mxGetString(text, buffer.data(), buffer.size());
        texts.emplace_back(buffer.data());
    }
    return true;
}

} // namespace qel
