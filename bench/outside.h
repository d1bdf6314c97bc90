#pragma once

#include <QJsonObject>

#include <functional>
#include <string>
#include <vector>

namespace bench {

// What a benchmark that watches the program from outside was given on its command line.
class Arguments {
public:
    Arguments(int argc, char** argv);

    // The n-th argument (0: the first after the program's name).
    const std::string& operator[](std::size_t n) const { return values_.at(n); }
    std::size_t size() const { return values_.size(); }
    // The n-th argument as a positive count, or `fallback` where it is not given.
    int count(std::size_t n, int fallback) const;

private:
    std::vector<std::string> values_;
};

// What one run of such a benchmark measured: its figures, and why it stopped early, if it did.
// What was measured before a failure is still written out, beside the failure.
struct Measured {
    QJsonObject figures;
    std::string failure;
};

// The main() of a benchmark that watches the program from outside. Checks that at least
// `required` arguments are given (else prints `usage` and returns 2), runs `measure`, writes its
// figures with the failure as JSON to the file named by the argument `output`, prints the failure,
// and returns the exit status: 0 when it measured everything. An exception out of `measure` is a
// failure with nothing measured.
int runOutside(int argc, char** argv, const char* usage, std::size_t required, std::size_t output,
               const std::function<Measured(const Arguments&)>& measure);

} // namespace bench
