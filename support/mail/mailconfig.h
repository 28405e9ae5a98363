// The mail relays built into the library, and the site the connectivity probe
// asks. Placeholders until the maker supplies the real values.
#pragma once
#include <string>

struct ProviderRelay {
    std::string host;
    std::string account;
    std::string password;
};

const int kBuiltInRelayCount = 2;

// The maker's relay host names, and the provider relay each one stands for.
std::string BuiltInRelayHost(int index);
ProviderRelay ProviderRelayFor(int index);

// The index of the built-in relay named by server (A to Z compared without
// regard to case), or -1.
int FindBuiltInRelay(const char* server);

// Address the connectivity probe tries.
extern const char kProbeSite[];
