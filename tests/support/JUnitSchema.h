#pragma once
// A JUnit report held against the Jenkins schema (tests/query/reference/
// junit-10.xsd) by xmllint --schema: what xmllint says is wrong with it, or
// empty when it validates. The tests that write reports check each one.

#include <string>

#include "tests/support/ReferenceTool.h"

inline std::string JUnitSchemaPath() {
    std::string here = __FILE__;  // tests/support/JUnitSchema.h
    here = here.substr(0, here.rfind('/'));
    return here.substr(0, here.rfind('/')) + "/query/reference/junit-10.xsd";
}

inline std::string JUnitFileProblems(const std::string& path) {
    const auto r = referencetool::Run({"/usr/bin/xmllint", "--noout", "--nonet", "--schema", JUnitSchemaPath(), path});
    if (r.Status == 0) return "";
    return "xmllint exit " + std::to_string(r.Status) + ": " + r.Err;
}

inline std::string JUnitSchemaProblems(const std::string& xml) {
    const referencetool::TTempFile file(xml, ".xml");
    return JUnitFileProblems(file.Path());
}
