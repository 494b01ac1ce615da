// The device option and the number conversions over arbitrary argument
// vectors: the input split at NUL bytes into at most 16 arguments.
#include "front/front.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> words{"zt-kav"};
    std::string cur;
    for (size_t i = 0; i < size && words.size() < 16; i++) {
        if (data[i] == 0) {
            words.push_back(cur);
            cur.clear();
        } else {
            cur += char(data[i]);
        }
    }
    words.push_back(cur);

    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    int argc = int(words.size());
    zt_dev_take_opt(argc, argv.data());
    for (int i = 0; i < argc; i++) {
        (void)arg_u64(argv[i]);
        (void)arg_u32(argv[i]);
        (void)secs_to_ms(arg_secs(argv[i], 1.0));
    }
    return 0;
}
