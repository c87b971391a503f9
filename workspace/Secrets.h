#pragma once
// Secrets of an environment and what of a request may be shown or kept.
// A secret's value comes from a source: the desktop's keyring for the
// window, the process environment for the runner. Once a request has its
// values in, the places where secrets went are known (TValuePlace), so the
// request can be shown with them hidden and stored with each one as its
// {{NAME}} again. No Qt here.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "workspace/Environment.h"
#include "reply/query/RunValues.h"

class TSecretSource {
public:
    virtual ~TSecretSource() = default;
    // The value (UTF-8) of secret name of the environment; false with
    // *error saying why it has none (not set, not allowed, no keyring).
    virtual bool Read(const std::string& environment, const std::string& name, std::string& value,
                      std::string* error) = 0;
};

// The runner's source: a secret is the process environment variable of the
// same name, read under the rule of {{env:NAME}}: TESSAVO_ names, or those
// allowed with --env NAME.
class TProcessSecrets : public TSecretSource {
public:
    std::set<std::string> AllowedEnv;
    std::function<const char*(const char*)> GetEnv;  // getenv unless a test says otherwise
    bool Read(const std::string& environment, const std::string& name, std::string& value,
              std::string* error) override;
};

// Sets the environment's values and secrets into values; each secret is
// read from source when a request first uses it, once per environment.
// source must outlive values.
void UseEnvironment(TRunValues& values, const TEnvironment& environment, TSecretSource& source);

// Stands where a secret's value was, in a request shown to the eye: the
// same for every value, so it tells nothing of its length.
extern const char kHiddenSecret[];

// The request as sent with every secret's place as kHiddenSecret, and any
// other place where the same bytes stand (a value typed in by hand), for
// values of 4 bytes and more.
std::string HideSecrets(const std::string& sent, const std::vector<TValuePlace>& places);

// The request as sent with every secret's place as its {{NAME}} again, for
// the history: a restored request gets the value when it is sent. Other
// places as HideSecrets.
std::string SecretsToPlaceholders(const std::string& sent, const std::vector<TValuePlace>& places);

// A secret as it stands in a text: its name and its bytes there.
struct TSecretValue {
    std::string Name;
    std::string Bytes;
};
std::vector<TSecretValue> SecretValuesOf(const std::string& sent, const std::vector<TValuePlace>& places);

// Any text (a reply, a message) with every occurrence of a secret's bytes
// as replacement (kHiddenSecret when empty); values shorter than 4 bytes
// are left alone, as they would hide common text.
std::string HideSecretValues(const std::string& text, const std::vector<TSecretValue>& secrets,
                             const std::string& replacement = "");
