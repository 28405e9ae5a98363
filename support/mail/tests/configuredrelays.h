// The built-in relays as configured, written out whole here so that the tests
// check the library's pieces against them instead of against its own table.
#pragma once

struct ConfiguredRelay {
    const char* builtInHost;
    const char* providerHost;
    const char* account;
    const char* password;
};

const ConfiguredRelay kConfiguredRelays[] = {
    {"relay.brindlewood-software.example", "smtp.relay-provider-one.example",
     "quillmark-account-one", "placeholder-secret-one"},
    {"mail.brindlewood-software.example", "smtp.relay-provider-two.example",
     "quillmark-account-two", "placeholder-secret-two"},
};
