#pragma once
// Registration of the control in component categories, through the system's
// component-categories manager.

#include "platform/com/categories.h"

// Creates (or updates) the category with its description for locale 1033; a description
// longer than 127 characters is cut to its first 127. Returns the manager's creation error
// or the registration's result.
HRESULT CreateComponentCategory(REFCATID catid, const OLECHAR* description);
// Links the class to the category as one it implements.
HRESULT RegisterClassInCategory(REFCLSID clsid, REFCATID catid);
// Removes the link; the category itself stays.
HRESULT UnregisterClassFromCategory(REFCLSID clsid, REFCATID catid);
