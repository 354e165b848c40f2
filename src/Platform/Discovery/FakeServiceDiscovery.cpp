/*
 * Keeps published services in a shared in-memory list and reports them to browsers through queued
 * Qt events. Publishing, withdrawing, starting to browse and destroying an object all end in the
 * network's changed(), which calls the listener each live object registered. A listener queues one
 * task per open browser, and that task reads the entries when it runs, so several quick changes
 * can deliver the same final list more than once. Nothing arrives until the event loop runs.
 */
#include "Platform/Discovery/FakeServiceDiscovery.h"

#include <QMetaObject>
#include <algorithm>

namespace brevant {

void FakeDiscoveryNetwork::changed()
{
    // Walking a copy keeps the loop valid if a listener adds or removes listeners.
    const auto copy = listeners;
    for (const auto& [owner, listener] : copy)
        listener();
}

FakeServiceDiscovery::FakeServiceDiscovery(std::shared_ptr<FakeDiscoveryNetwork> network) : network_(std::move(network))
{
    network_->listeners[this] = [this] {
        for (const auto& [token, browser] : browsers_) {
            const Token t = token;
            // Captures the token, not the browser: it may be stopped before the task runs, and the
            // lookup then finds nothing.
            post([this, t] {
                const auto it = browsers_.find(t);
                if (it == browsers_.end())
                    return;
                std::vector<Service> found;
                for (const auto& e : network_->entries)
                    if (e.service.type == it->second.first)
                        found.push_back(e.service);
                it->second.second(found);
            });
        }
    };
}

FakeServiceDiscovery::~FakeServiceDiscovery()
{
    // The entries and the listener go before changed(), so the others see a list without these
    // services and this object is not called again.
    std::erase_if(network_->entries, [this](const auto& e) { return e.owner == this; });
    network_->listeners.erase(this);
    network_->changed();
}

void FakeServiceDiscovery::post(std::function<void()> task)
{
    // context_ is the receiver, so Qt drops tasks still queued when it is destroyed; this is what
    // lets tasks capture `this`.
    QMetaObject::invokeMethod(context_.get(), std::move(task), Qt::QueuedConnection);
}

ServiceDiscovery::Token FakeServiceDiscovery::publish(const std::string& type, const std::string& name,
                                                      std::uint16_t port, const Txt& txt,
                                                      std::function<void(const std::string&)> onName)
{
    std::string used = name.empty() ? network_->machineName : name;
    // Names must be unique per type only. With "Desk" taken this tries "Desk #2", then "Desk #3",
    // building on the base name each time so suffixes do not pile up.
    for (int n = 2; std::any_of(network_->entries.begin(), network_->entries.end(),
                                [&](const auto& e) { return e.service.type == type && e.service.name == used; });
         ++n)
        used = (name.empty() ? network_->machineName : name) + " #" + std::to_string(n);
    const Token token = next_++;
    network_->entries.push_back({{used, type, "local", txt}, {network_->host, port}, this, token});
    // Queued, so the caller has its token before it hears the name.
    if (onName)
        post([onName, used] { onName(used); });
    network_->changed();
    return token;
}

void FakeServiceDiscovery::withdraw(Token token)
{
    // The owner is compared too, because each object counts its own tokens and two objects can
    // both hold token 1.
    std::erase_if(network_->entries, [&](const auto& e) { return e.owner == this && e.token == token; });
    network_->changed();
}

ServiceDiscovery::Token FakeServiceDiscovery::browse(const std::string& type,
                                                     std::function<void(const std::vector<Service>&)> onResults)
{
    const Token token = next_++;
    browsers_[token] = {type, std::move(onResults)};
    // Gives the new browser its first list, even an empty one; the other browsers are told again
    // as well.
    network_->changed();
    return token;
}

void FakeServiceDiscovery::stopBrowsing(Token token)
{
    browsers_.erase(token);
}

ServiceDiscovery::Token FakeServiceDiscovery::resolve(const std::string& name, const std::string& type,
                                                      const std::string&,
                                                      std::function<void(std::optional<Endpoint>)> done)
{
    const Token token = next_++;
    resolves_[token] = true;
    // The endpoint is looked up now, so a service withdrawn before the task runs is still
    // reported. The domain is ignored.
    std::optional<Endpoint> endpoint;
    for (const auto& e : network_->entries)
        if (e.service.name == name && e.service.type == type)
            endpoint = e.endpoint;
    post([this, token, endpoint, done = std::move(done)] {
        // Erasing succeeds only if cancelResolve has not removed the token first, so a cancelled
        // resolve stays silent.
        if (resolves_.erase(token))
            done(endpoint);
    });
    return token;
}

void FakeServiceDiscovery::cancelResolve(Token token)
{
    resolves_.erase(token);
}

std::size_t FakeServiceDiscovery::published() const
{
    return static_cast<std::size_t>(std::count_if(network_->entries.begin(), network_->entries.end(),
                                                  [this](const auto& e) { return e.owner == this; }));
}

} // namespace brevant
