// Fatal checks of the engine: a failed check logs
// "<dir>/<file>:<line> CHECK(<condition>) failed." under the source's
// LOG_TAG and ends the process through the platform's fatal log call.
#ifndef VELOTRA_VLCHECK_H
#define VELOTRA_VLCHECK_H

#include <string>
#include <type_traits>

namespace velotra {

[[noreturn]] void check_failed(const char *tag, const char *file, int line, const char *text);
[[noreturn]] void check_op_failed(const char *tag, const char *file, int line, const char *text,
                                  const std::string &a, const std::string &b);

template <typename T> std::string check_value(const T &v)
{
    if constexpr (std::is_pointer_v<T>)
        return std::to_string(reinterpret_cast<unsigned long>(v));
    else if constexpr (std::is_enum_v<T>)
        return std::to_string(static_cast<long long>(v));
    else if constexpr (std::is_same_v<T, bool>)
        return v ? "1" : "0";
    else
        return std::to_string(v);
}

}  // namespace velotra

#ifndef LOG_TAG
#define LOG_TAG nullptr
#endif

#define VL_CHECK(cond)                                                               \
    do {                                                                             \
        if (!(cond))                                                                 \
            ::velotra::check_failed(LOG_TAG, __FILE__, __LINE__, "CHECK(" #cond ") failed."); \
    } while (0)

#define VL_CHECK_OP(x, y, suffix, op)                                                \
    do {                                                                             \
        const auto &vl_x_ = (x);                                                     \
        const auto &vl_y_ = (y);                                                     \
        if (!(vl_x_ op vl_y_))                                                       \
            ::velotra::check_op_failed(LOG_TAG, __FILE__, __LINE__,                  \
                                       "CHECK_" #suffix "( " #x "," #y ") failed: ", \
                                       ::velotra::check_value(vl_x_),                \
                                       ::velotra::check_value(vl_y_));               \
    } while (0)

#define VL_CHECK_EQ(x, y) VL_CHECK_OP(x, y, EQ, ==)
#define VL_CHECK_NE(x, y) VL_CHECK_OP(x, y, NE, !=)
#define VL_CHECK_LE(x, y) VL_CHECK_OP(x, y, LE, <=)
#define VL_CHECK_LT(x, y) VL_CHECK_OP(x, y, LT, <)
#define VL_CHECK_GE(x, y) VL_CHECK_OP(x, y, GE, >=)
#define VL_CHECK_GT(x, y) VL_CHECK_OP(x, y, GT, >)

#endif
