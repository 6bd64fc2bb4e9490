/*
 * Assembles an app::Environment from the caller's catalog and dispatcher plus this object's
 * settings and declining ports, the ports passed by address, so the object must outlive the
 * result.
 */
#include "selftest/SelfTestEnvironment.h"

#include "catalog/ShootCatalog.h"

namespace orvane::selftest {

app::Environment SuiteEnvironment::environment(ShootCatalog& catalog, UiDispatcher& ui) {
    app::Environment environment{.catalog = catalog,
                                 .settings = settings,
                                 .ui = ui,
                                 .supportFolder = ShootCatalog::supportDirectory(),
                                 .prompter = &prompter,
                                 .speech = &speech,
                                 .desktop = &desktop};
    return environment;
}

}  // namespace orvane::selftest
