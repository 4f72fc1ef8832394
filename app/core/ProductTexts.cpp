#include "app/core/ProductTexts.h"

const char* GetEditionName() {
    return "VRKE Pro ";
}
const char* GetProductEditionName() {
    return "Mivra VRKE";
}
const char* GetEditionSuffix() {
    return ".VRKE";
}
const char* GetSimulatorText() {
    return "Demo Version + CNC Simulator";
}
const char* GetDownloadPageUrl() {
    return "https://www.mivra.example/download";
}
const char* GetHomePageUrl() {
    return "https://www.mivra.example/";
}
const char* GetWebSiteName() {
    return "www.mivra.example";
}
const char16_t* GetContactText() {
    return u"E-mail:\tsupport@mivra.example\r\n"
           u"Web:\thttps://www.mivra.example/";
}
