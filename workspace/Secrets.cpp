/*
 * Reads secret values from process environment variables, hides known secret bytes in texts, and
 * rewrites a sent request so its secret places show a mask or {{name}} placeholders.
 * UseEnvironment fills TRunValues with an environment's values and a caching secret reader.
 * SecretValuesOf collects the bytes sent at each secret place, and the replacers apply them
 * longest first.
 */
#include "workspace/Secrets.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Values shorter than this are not searched for in free text. ReplaceSecrets still replaces them
// at their own places.
constexpr size_t kShortestScanned = 4;

// Replaces non-overlapping hits from left to right: "abab" with "ab" replaced by "*" gives "**".
// An empty what returns the text unchanged, and so does a text with no hit, since at then stays 0.
std::string ReplaceAll(const std::string& text, const std::string& what, const std::string& with) {
    if (what.empty()) return text;
    std::string out;
    size_t at = 0;
    for (;;) {
        const size_t hit = text.find(what, at);
        if (hit == std::string::npos) break;
        out.append(text, at, hit - at);
        out += with;
        at = hit + what.size();
    }
    if (at == 0) return text;
    out.append(text, at, std::string::npos);
    return out;
}

}  // namespace

const char kHiddenSecret[] = "********";

bool TProcessSecrets::Read(const std::string& environment, const std::string& name, std::string& value,
                           std::string* error) {
    const std::string whose = "secret " + name + (environment.empty() ? "" : " of the environment " + environment);
    // A name that EnvironmentVariableAllowed rejects is an error even when the variable exists.
    if (!EnvironmentVariableAllowed(name, AllowedEnv)) {
        if (error)
            *error = whose + " comes from the environment variable " + name +
                     ", and only those named TESSAVO_... or allowed with --env " + name + " are read";
        return false;
    }
    // GetEnv, when set, replaces the process environment lookup. A variable set to an empty string
    // counts as set.
    const char* v = GetEnv ? GetEnv(name.c_str()) : std::getenv(name.c_str());
    if (v == nullptr) {
        if (error) *error = whose + ": the environment variable " + name + " is not set";
        return false;
    }
    value = v;
    return true;
}

void UseEnvironment(TRunValues& values, const TEnvironment& environment, TSecretSource& source) {
    values.EnvironmentName = environment.Name;
    values.Environment.clear();
    for (const auto& v : environment.Values) values.Environment[v.first] = v.second;
    values.SecretNames = std::set<std::string>(environment.Secrets.begin(), environment.Secrets.end());
    // Every copy of ReadSecret shares the cache. A value is stored only after a successful read,
    // so a failed read is tried again. source is held by pointer and must outlive ReadSecret.
    auto cache = std::make_shared<std::map<std::string, std::string>>();
    TSecretSource* from = &source;
    const std::string name = environment.Name;
    values.ReadSecret = [cache, from, name](const std::string& secret, std::string& value, std::string* error) {
        const auto it = cache->find(secret);
        if (it != cache->end()) {
            value = it->second;
            return true;
        }
        if (!from->Read(name, secret, value, error)) return false;
        (*cache)[secret] = value;
        return true;
    };
}


std::vector<TSecretValue> SecretValuesOf(const std::string& sent, const std::vector<TValuePlace>& places) {
    std::vector<TSecretValue> out;
    for (const TValuePlace& p : places) {
        // Places that are not secrets, or lie past sent's end, are skipped. The same bytes under
        // two names are kept twice; repeats under one name are kept once.
        if (p.Kind != TValueKind::Secret || p.Offset + p.Length > sent.size()) continue;
        TSecretValue v{p.Name, sent.substr(p.Offset, p.Length)};
        const bool known = std::any_of(out.begin(), out.end(), [&](const TSecretValue& o) {
            return o.Name == v.Name && o.Bytes == v.Bytes;
        });
        if (!known) out.push_back(std::move(v));
    }
    return out;
}

std::string HideSecretValues(const std::string& text, const std::vector<TSecretValue>& secrets,
                             const std::string& replacement) {
    // Longer values first, so one that holds another goes whole.
    std::vector<const TSecretValue*> order;
    for (const TSecretValue& s : secrets)
        if (s.Bytes.size() >= kShortestScanned) order.push_back(&s);
    // stable_sort keeps equal lengths in their given order. With "abcd1234" and "abcd", the longer
    // goes first, so no "1234" is left behind. An empty replacement stands for kHiddenSecret.
    std::stable_sort(order.begin(), order.end(),
                     [](const TSecretValue* a, const TSecretValue* b) { return a->Bytes.size() > b->Bytes.size(); });
    std::string out = text;
    for (const TSecretValue* s : order)
        out = ReplaceAll(out, s->Bytes, replacement.empty() ? std::string(kHiddenSecret) : replacement);
    return out;
}

namespace {

// Each secret's place as with(name), then each value's other occurrences in
// what lies between the places.
template <typename TWith>
std::string ReplaceSecrets(const std::string& sent, const std::vector<TValuePlace>& places, TWith with) {
    const std::vector<TSecretValue> secrets = SecretValuesOf(sent, places);
    std::vector<const TSecretValue*> order;
    for (const TSecretValue& s : secrets)
        if (s.Bytes.size() >= kShortestScanned) order.push_back(&s);
    std::stable_sort(order.begin(), order.end(),
                     [](const TSecretValue* a, const TSecretValue* b) { return a->Bytes.size() > b->Bytes.size(); });
    std::string out;
    out.reserve(sent.size());
    size_t at = 0;
    auto between = [&](size_t end) {
        std::string piece = sent.substr(at, end - at);
        for (const TSecretValue* s : order) piece = ReplaceAll(piece, s->Bytes, with(s->Name));
        out += piece;
    };
    for (const TValuePlace& p : places) {
        // Places must come in rising Offset order. One that starts before the end of the last
        // place replaced, or runs past sent's end, is skipped.
        if (p.Kind != TValueKind::Secret || p.Offset < at || p.Offset + p.Length > sent.size()) continue;
        between(p.Offset);
        out += with(p.Name);
        at = p.Offset + p.Length;
    }
    // Example: for "k=abcd&x=abcd" with one place pw at offset 2, length 4, HideSecrets gives
    // "k=********&x=********" and SecretsToPlaceholders gives "k={{pw}}&x={{pw}}".
    between(sent.size());
    return out;
}

}  // namespace

std::string HideSecrets(const std::string& sent, const std::vector<TValuePlace>& places) {
    return ReplaceSecrets(sent, places, [](const std::string&) { return std::string(kHiddenSecret); });
}

std::string SecretsToPlaceholders(const std::string& sent, const std::vector<TValuePlace>& places) {
    return ReplaceSecrets(sent, places, [](const std::string& name) { return "{{" + name + "}}"; });
}
