#pragma once

// The side of a peer process that peers.py and compare.m talk to: a case
// that makeCase.m wrote, read once, and the commands of stdin answered one
// line each ("solve PEER FILE", "time PEER COUNT", "quit"; see peers.py).

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace peer {

inline std::vector<double> readDoubles(std::string const& path, std::size_t count)
{
    std::vector<double> values(count);
    std::ifstream file(path, std::ios::binary);
    file.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(count * sizeof(double)));
    if (!file)
        throw std::runtime_error("cannot read " + path);
    return values;
}

// What a solve of a peer reports: its iterations (NaN where it has none)
// and its seconds; the weights, where it has them, are written to FILE.
struct Solved {
    double iterations;
    double seconds;
};

struct Peer {
    std::function<Solved(std::string const& file)> solve;
    std::function<double(std::size_t count)> time; // seconds per solve over count solves
};

// Prints "ready NAME..." and answers until "quit" or the end of stdin.
inline void serve(std::map<std::string, Peer> const& peers)
{
    std::string names;
    for (auto const& [name, unused] : peers)
        names += " " + name;
    std::cout << "ready" << names << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command, name, argument;
        words >> command >> name >> argument;
        if (command.empty() || command == "quit")
            break;
        auto const found = peers.find(name);
        if (found == peers.end()) {
            std::cout << "failed no peer " << name << std::endl;
            continue;
        }
        char reply[64];
        if (command == "solve") {
            Solved const s = found->second.solve(argument);
            std::snprintf(reply, sizeof reply, "%.17g %.6e", s.iterations, s.seconds);
        } else {
            std::snprintf(reply, sizeof reply, "%.6e",
                          found->second.time(std::max<std::size_t>(1, std::stoul(argument))));
        }
        std::cout << reply << std::endl;
    }
}

} // namespace peer
