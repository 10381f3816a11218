#pragma once

// The Lalonde case: MatchIt's lalonde, written by R at run time (Debian's
// r-base-core and r-cran-matchit), its 429 controls to be weighted to the
// means of its 185 treated over 40 moments. The covariates age, educ,
// black, hispan, married, nodegree, re74, re75; then the squares of age,
// educ, re74 and re75; then the 28 products of two covariates, (i, j) for j
// from the second on and i before it.

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace lalonde {

struct Case {
    std::size_t rows = 0;          // the controls
    std::size_t cols = 0;          // the moments
    std::vector<double> features;  // column-major
    std::vector<double> targets;   // the treated's means
    std::vector<std::string> names;
    std::size_t treated = 0;
};

// Empty (no rows) when R or MatchIt cannot write the data into directory.
inline Case read(std::string const& directory)
{
    Case c;
    // A name of this run's own: builds and benchmarks may read it at once.
    std::string const csv = directory + "/qel_lalonde_" + std::to_string(std::random_device()()) + ".csv";
    std::string const command = "Rscript -e 'data(\"lalonde\", package = \"MatchIt\"); "
                                "write.csv(lalonde, \"" + csv + "\", row.names = FALSE)' > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return c;
    std::ifstream in(csv);
    std::string line;
    std::getline(in, line);
    std::vector<std::vector<double>> controls;
    std::vector<double> sums;
    while (std::getline(in, line)) {
        for (char& ch : line)
            if (ch == ',')
                ch = ' ';
        std::istringstream fields(line);
        double treat, age, educ, married, nodegree, re74, re75, re78;
        std::string race;
        fields >> treat >> age >> educ >> race >> married >> nodegree >> re74 >> re75 >> re78;
        double const x[8] = {age, educ, race == "\"black\"" ? 1.0 : 0.0, race == "\"hispan\"" ? 1.0 : 0.0,
                             married, nodegree, re74, re75};
        std::vector<double> row(x, x + 8);
        for (int s : {0, 1, 6, 7})
            row.push_back(x[s] * x[s]);
        for (int j = 1; j < 8; ++j)
            for (int i = 0; i < j; ++i)
                row.push_back(x[i] * x[j]);
        if (treat == 1.0) {
            sums.resize(row.size(), 0.0);
            for (std::size_t k = 0; k < row.size(); ++k)
                sums[k] += row[k];
            ++c.treated;
        } else {
            controls.push_back(row);
        }
    }
    in.close();
    std::remove(csv.c_str());
    if (controls.empty() || c.treated == 0)
        return c;
    c.rows = controls.size();
    c.cols = controls[0].size();
    for (std::size_t k = 0; k < c.cols; ++k)
        for (std::size_t i = 0; i < c.rows; ++i)
            c.features.push_back(controls[i][k]);
    for (double s : sums)
        c.targets.push_back(s / static_cast<double>(c.treated));
    char const* const covariates[8] = {"age", "educ", "black", "hispan", "married", "nodegree", "re74", "re75"};
    for (char const* name : covariates)
        c.names.push_back(name);
    for (int s : {0, 1, 6, 7})
        c.names.push_back(std::string(covariates[s]) + "^2");
    for (int j = 1; j < 8; ++j)
        for (int i = 0; i < j; ++i)
            c.names.push_back(std::string(covariates[i]) + "*" + covariates[j]);
    return c;
}

} // namespace lalonde
