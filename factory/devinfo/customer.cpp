// The customer file and the sales class.
#include "config.h"
#include "flavour.h"

#include <platform/sandbox.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace devinfo::DEVINFO_NS {

namespace {
constexpr const char *kCustomerFile = "/system/cvp/customer.xml";
constexpr size_t kValueMax = 199;
}  // namespace

void get_customer(const char *open_tag, const char *close_tag, char *out, const char *path)
{
    if (!open_tag || !*open_tag || !close_tag || !*close_tag || !out || !path)
        return;
    char name[50];
    const size_t path_length = strlen(path);
    FILE *f = path_length < sizeof(name) ? sandbox_fopen(strcpy(name, path), "re") : nullptr;
    if (!f) {
        log("%s ==> cannot open file\n", path);
        return;
    }
    char line[1024];
    while (fgets(line, sizeof(line), f)) {
        const char *open = strstr(line, open_tag);
        if (!open)
            continue;
        const char *value = open + strlen(open_tag);
        const char *close = strstr(value, close_tag);
        if (close) {
            size_t n = size_t(close - value);
            if (n > kValueMax)
                n = kValueMax;
            memcpy(out, value, n);
            out[n] = 0;
            log("get_customer tag_code = %s", out);
        } else {
            log("there's no end tag");
        }
        break;
    }
    fclose(f);
}

int sales_class_of(const char *sales_code)
{
    if (!sales_code)
        return 0;
    for (const auto &row : config::kSalesCodes) {
        if (strcmp(row.code, sales_code) != 0)
            continue;
        const bool pcsyncd_lacks = (row.sales_class >= 7 && row.sales_class <= 10) || row.sales_class >= 108;
        return kPcsyncd && pcsyncd_lacks ? 0 : row.sales_class;
    }
    return 0;
}

#if !DEVINFO_PCSYNCD
namespace {
std::atomic<int> g_sales_class{0}, g_region_flag{0}, g_country_flag{0};
}

void init_Feature()
{
    char sales[200] = "", region[200] = "", country[200] = "";
    get_customer("<SalesCode>", "</SalesCode>", sales, kCustomerFile);
    get_customer("<Region>", "</Region>", region, kCustomerFile);
    get_customer("<Country>", "</Country>", country, kCustomerFile);
    g_sales_class = sales_class_of(sales);
    g_region_flag = strcmp(region, "LA") == 0;
    g_country_flag = strcmp(country, "ORVANIA") == 0;
    log("init_Feature Salescode : %d Regioncode : %d Countrycode : %d \n", g_sales_class.load(),
        g_region_flag.load(), g_country_flag.load());
}

int sales_class()
{
    return g_sales_class;
}
int region_flag()
{
    return g_region_flag;
}
int country_flag()
{
    return g_country_flag;
}
#else
int kvxGetSalesClass()
{
    char sales[200] = "";
    get_customer("<SalesCode>", "</SalesCode>", sales, kCustomerFile);
    return sales_class_of(sales);
}

int kvxGetCountryFlag()
{
    char country[200] = "";
    get_customer("<Country>", "</Country>", country, kCustomerFile);
    return strcmp(country, "ORVANIA") == 0;
}
#endif

}  // namespace devinfo::DEVINFO_NS
