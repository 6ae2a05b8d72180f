/*
 * Holds the facts about the running application that the settings store reads, with this product's
 * own facts as the fallback. The installed pointer is not owned and replaces the fallback until
 * null is installed again.
 */
#include "libs/wxkr/appinfo.h"

namespace {

const ApplicationInfo* s_info = nullptr;

}  // namespace

const ProductList& MakerProductList() {
    // The ids skip some numbers, so an entry's position in the list is not its id.
    static const ProductList list = {
        {0, {"Amplora Express"}},   {1, {"Amplora Express 3"}}, {2, {"Amplora Express 4"}},
        {3, {"Amplora"}},           {4, {"Amplora Classic 3"}}, {5, {"Amplora Classic 4"}},
        {6, {"Amplora Professional"}}, {7, {"Amplora Pro 2"}},  {8, {"Amplora Pro 3"}},
        {9, {"Amplora Pro 4"}},     {10, {"Selvane Express"}},  {11, {"Selvane"}},
        {13, {"Tindrow Express"}},  {14, {"Tindrow"}},          {15, {"Tindrow 2"}},
        {17, {"Quorvel Express"}},  {18, {"Quorvel"}},          {20, {"Folioset"}},
        {21, {"Jostrel"}},
    };
    return list;
}

const ApplicationInfo* SetApplicationInfo(const ApplicationInfo* info) {
    const ApplicationInfo* previous = s_info;
    s_info = info;
    return previous;
}

const ApplicationInfo& GetApplicationInfo() {
    static const StaticApplicationInfo ownFacts;
    // Built on the first call; used whenever no facts are installed.
    return s_info ? *s_info : ownFacts;
}
