// stub-finish, as the i686 build runs it after each link of the product
// stub (cmake/stub.cmake):
//   stub-finish [--budget BYTES] IMAGE
//       finishes IMAGE in place (stub_finish.h); with a budget, prints the
//       per-section table and fails, removing IMAGE, when the finished file
//       passes it, so that the build stops at the link that grew too big
//   stub-finish --compare-rebased IMAGE SAME-AT-ANOTHER-BASE
//       Wine loads the stub at its preferred base, so no test run applies
//       its relocations, which this step moves: the same objects linked at
//       another base must differ exactly where the relocations say.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "stub-finish/stub_finish.h"

namespace {

const char kUsage[] =
    "usage: stub-finish [--budget BYTES] IMAGE\n"
    "       stub-finish --compare-rebased IMAGE SAME-AT-ANOTHER-BASE\n";

stubfinish::Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw stubfinish::FinishError("cannot read " + path);
    return stubfinish::Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const stubfinish::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out) throw stubfinish::FinishError("cannot write " + path);
}

// A budget is a whole number of bytes, nothing else.
bool ParseBudget(const std::string& text, uint32_t* budget) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    *budget = uint32_t(std::stoul(text));
    return *budget > 0;
}

// An image that this step refused, or that passed its budget, is removed:
// the next build then links it again and fails again, rather than find a
// file that is not the product up to date.
int FinishImage(const std::string& path, bool withBudget, uint32_t budget) {
    const stubfinish::Finished finished = [&] {
        try {
            return stubfinish::Finish(ReadFile(path));
        } catch (const stubfinish::FinishError& e) {
            std::remove(path.c_str());
            throw stubfinish::FinishError(path + ": " + e.what());
        }
    }();
    WriteFile(path, finished.image);
    if (!withBudget) return 0;
    const bool within = stubfinish::WithinBudget(finished, budget);
    std::printf("stub-finish: %s: %s", path.c_str(), stubfinish::BudgetTable(finished, budget).c_str());
    std::fflush(stdout);  // the table before the complaint
    if (within) return 0;
    std::remove(path.c_str());
    std::fprintf(stderr, "stub-finish: %s is %zu bytes, over its budget of %u (MARLUP_STUB_BUDGET)\n", path.c_str(),
                 finished.image.size(), budget);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string first = argc > 1 ? argv[1] : "";
        if (argc == 4 && first == "--compare-rebased") {
            try {
                stubfinish::CompareRebased(ReadFile(argv[2]), ReadFile(argv[3]));
            } catch (const stubfinish::FinishError& e) {
                throw stubfinish::FinishError(std::string(argv[2]) + ": " + e.what());
            }
            return 0;
        }
        if (argc == 2 && first[0] != '-') return FinishImage(first, false, 0);
        uint32_t budget = 0;
        if (argc == 4 && first == "--budget" && ParseBudget(argv[2], &budget)) return FinishImage(argv[3], true, budget);
        std::fputs(kUsage, stderr);
        return 2;
    } catch (const stubfinish::FinishError& e) {
        std::fprintf(stderr, "stub-finish: %s\n", e.what());
        return 1;
    }
}
