// What the settings store needs to know about the running application. The
// application object supplies it; until it does, this product's own facts
// apply.
#pragma once

#include <wx/string.h>

#include <vector>

// One program of the maker: its id and the registry key names it has used,
// the current name first, then the names it was stored under before.
struct ProductInfo {
    int id = -1;
    std::vector<wxString> registryNames;
};

// The maker's product list.
using ProductList = std::vector<ProductInfo>;

// The maker's programs as this product knows them.
const ProductList& MakerProductList();

class ApplicationInfo {
public:
    virtual ~ApplicationInfo() = default;

    // The toolkit application's vendor and application names.
    virtual wxString GetVendorName() const = 0;
    virtual wxString GetAppName() const = 0;
    // Key name of the application settings scope; empty when the application
    // has none of its own.
    virtual wxString GetConfigAppName() const = 0;
    // The running product's id in the maker's product list.
    virtual int GetProductId() const = 0;
    virtual const ProductList& GetProductList() const = 0;
};

// Facts held in plain fields; they start as this product's own.
class StaticApplicationInfo : public ApplicationInfo {
public:
    wxString vendorName = "Halvaro";
    wxString appName = "Amplora Pro 3";
    wxString configAppName;
    int productId = 8;
    ProductList products = MakerProductList();

    wxString GetVendorName() const override { return vendorName; }
    wxString GetAppName() const override { return appName; }
    wxString GetConfigAppName() const override { return configAppName; }
    int GetProductId() const override { return productId; }
    const ProductList& GetProductList() const override { return products; }
};

// Installs the facts the settings store uses (not owned; null restores this
// product's own facts) and returns the previous ones.
const ApplicationInfo* SetApplicationInfo(const ApplicationInfo* info);
const ApplicationInfo& GetApplicationInfo();
