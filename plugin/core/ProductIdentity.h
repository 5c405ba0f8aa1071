#pragma once

// The product's identity as the build gives it, to every target that links
// vrb_product_identity: the values set once in the top-level CMakeLists.txt,
// which JUCE's plug-in macros (what hosts are told) carry too.
#if !defined(VRB_PRODUCT_NAME) || !defined(VRB_PRODUCT_CODE) || !defined(VRB_EDITION_NAME) ||                          \
    !defined(VRB_PRODUCT_PAGE_URL) || !defined(VRB_PROJECT_NAME) || !defined(VRB_MAKER_NAME) ||                        \
    !defined(VRB_MAKER_FOLDER_NAME) || !defined(VRB_BUNDLE_ID) || !defined(VRB_PRODUCT_VERSION) ||                     \
    !defined(VRB_BUILD_NUMBER) || !defined(VRB_VERSION_TEXT)
#error "the product's identity is not defined: link the target vrb_product_identity"
#endif

namespace QV {

// The product's name ("Vellumor Reverb Lite"), which the usage event reports,
// the page is told and the preset export offers as its file name.
inline constexpr const char* productName = VRB_PRODUCT_NAME;

// The product's code ("VRB") and its edition ("Lite"), which the page is told.
inline constexpr const char* productCode = VRB_PRODUCT_CODE;
inline constexpr const char* editionName = VRB_EDITION_NAME;

// The product page that the page's "openProductURL" opens.
inline constexpr const char* productPageURL = VRB_PRODUCT_PAGE_URL;

// The project's name ("VellumorReverbLite"), which the web services send as
// the product id unless their settings give another.
inline constexpr const char* projectName = VRB_PROJECT_NAME;

// The maker ("Quorrel by Tandrel"), which the page is told.
inline constexpr const char* makerName = VRB_MAKER_NAME;

// The maker's folder ("Quorrel") in the user's application data, which holds
// the per-user data folder.
inline constexpr const char* makerFolderName = VRB_MAKER_FOLDER_NAME;

// The bundle identifier ("com.tandrel.vellumorreverb-lite"), which names the
// per-user data folder.
inline constexpr const char* bundleId = VRB_BUNDLE_ID;

// The project's version ("1.0.4"), which the page is told.
inline constexpr const char* productVersion = VRB_PRODUCT_VERSION;

// The build number ("0"), which the page is told.
inline constexpr const char* buildNumber = VRB_BUILD_NUMBER;

// The version text that the usage event and the update check send: the
// project's version followed by the build number ("1.0.4.0" for 1.0.4).
inline constexpr const char* versionText = VRB_VERSION_TEXT;

} // namespace QV
