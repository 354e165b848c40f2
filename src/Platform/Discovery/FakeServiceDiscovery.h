/*
 * Models the local network as a list of entries plus one change listener per participant. Each
 * discovery object shares ownership of its network, registers itself when made, and takes out its
 * listener and entries when destroyed. One counter per object numbers publications, browsers and
 * resolves alike, so a token means something only to the object that issued it.
 */
#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

#include "Platform/Discovery/ServiceDiscovery.h"

namespace brevant {

// An in-process stand-in for unit tests: every fake made on one network sees the services the
// others publish; callbacks arrive as queued events on the main thread, like the real ones.
class FakeDiscoveryNetwork {
public:
    struct Entry {
        ServiceDiscovery::Service service;
        ServiceDiscovery::Endpoint endpoint;
        // Identifies the publishing object; it is only compared, never dereferenced.
        const void* owner = nullptr;
        ServiceDiscovery::Token token = 0;
    };
    std::vector<Entry> entries;
    std::map<const void*, std::function<void()>> listeners;
    // Copied into an entry as it is published, so a later change affects new entries only.
    std::string host = "127.0.0.1";
    std::string machineName = "Fake Computer";
    // To be called after `entries` changes; browsers learn of it no other way.
    void changed();
};

class FakeServiceDiscovery final : public ServiceDiscovery {
public:
    explicit FakeServiceDiscovery(std::shared_ptr<FakeDiscoveryNetwork> network);
    ~FakeServiceDiscovery() override;

    Token publish(const std::string& type, const std::string& name, std::uint16_t port, const Txt& txt,
                  std::function<void(const std::string&)> onName = {}) override;
    void withdraw(Token token) override;
    Token browse(const std::string& type, std::function<void(const std::vector<Service>&)> onResults) override;
    void stopBrowsing(Token token) override;
    Token resolve(const std::string& name, const std::string& type, const std::string& domain,
                  std::function<void(std::optional<Endpoint>)> done) override;
    void cancelResolve(Token token) override;

    std::size_t published() const;

private:
    void post(std::function<void()> task);

    std::shared_ptr<FakeDiscoveryNetwork> network_;
    // Receiver of the queued callbacks; its destruction cancels those still pending.
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
    std::map<Token, std::pair<std::string, std::function<void(const std::vector<Service>&)>>> browsers_;
    // Resolves still awaiting their callback; the key's presence counts, the bool is not read.
    std::map<Token, bool> resolves_;
    Token next_ = 1;
};

} // namespace brevant
