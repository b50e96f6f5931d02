// Build configuration of the device-information replies: sales codes per
// class, the home-market substitution, base-model and model names. The
// codes are placeholders for the carriers' own.
#ifndef DEVINFO_CONFIG_H
#define DEVINFO_CONFIG_H

namespace devinfo::config {

struct SalesCodeRow {
    const char *code;
    int sales_class;
};

inline constexpr SalesCodeRow kSalesCodes[] = {
    {"QHM", 1},
    {"CAA", 2},
    {"CBA", 3}, {"CBB", 3}, {"CBC", 3}, {"CBD", 3},
    {"CCA", 4}, {"CCB", 5}, {"CCC", 6},
    {"CDA", 7}, {"CDB", 8}, {"CDC", 9}, {"CDD", 10},
    {"CEA", 101}, {"CEB", 102}, {"CEC", 103}, {"CED", 104}, {"CEE", 105}, {"CEF", 106}, {"CEG", 107},
    {"CFA", 108}, {"CFB", 109},
};

// With the country flag, this product code is reported as the other.
inline constexpr const char *kHomeMarketCode = "QHO";
inline constexpr const char *kHomeMarketReplacement = "QHP";

// BASE field: "dev.lumo.sommode" TRUE, and otherwise.
inline constexpr const char *kBaseModelSom = "LUMO-SOM";
inline constexpr const char *kBaseModelDefault = "LUMO-STD";

// pcsyncd's SN and IMEI rule.
inline constexpr const char *kModelImeiAgain = "QUENFOR-Q100";
inline constexpr const char *kModelSerialProperty = "QUENFOR-Q200";

}  // namespace devinfo::config

#endif
