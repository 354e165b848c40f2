#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>
#include <net/if.h>

#include <memory>
#include <mutex>

#include "Platform/Core/Logging.h"
#include "Platform/Discovery/ServiceDiscovery.h"

namespace brevant {
namespace {

// Avahi runs its own thread (the threaded poll); its callbacks take the poll's lock, and every
// call into Avahi from the main thread takes it too. Results are copied and posted to the main
// thread, where the callers' closures run.
class AvahiDiscovery final : public ServiceDiscovery {
public:
    AvahiDiscovery()
    {
        poll_ = avahi_threaded_poll_new();
        if (!poll_) {
            qCCritical(linkLog) << "Service discovery could not start its thread; typed addresses still work.";
            return;
        }
        {
            Lock lock(poll_);
            createClient();
        }
        avahi_threaded_poll_start(poll_);
    }

    ~AvahiDiscovery() override
    {
        if (!poll_)
            return;
        avahi_threaded_poll_stop(poll_);
        for (auto& [token, r] : resolvers_)
            if (r.resolver)
                avahi_service_resolver_free(r.resolver);
        for (auto& [token, b] : browsers_)
            freeBrowser(b);
        for (auto& [token, p] : published_)
            if (p.group)
                avahi_entry_group_free(p.group);
        if (client_)
            avahi_client_free(client_);
        avahi_threaded_poll_free(poll_);
    }

    Token publish(const std::string& type, const std::string& name, std::uint16_t port, const Txt& txt,
                  std::function<void(const std::string&)> onName) override
    {
        const Token token = next_++;
        Published& p = published_[token];
        p.type = type;
        p.name = name.empty() ? computerName() : cutUtf8(name, 63);
        p.port = port;
        p.txt = txt;
        p.onName = std::move(onName);
        if (!poll_)
            return token;
        Lock lock(poll_);
        if (running())
            registerService(token, p);
        return token;
    }

    void withdraw(Token token) override
    {
        const auto it = published_.find(token);
        if (it == published_.end())
            return;
        if (poll_) {
            Lock lock(poll_);
            if (it->second.group)
                avahi_entry_group_free(it->second.group);
            published_.erase(it);
        } else {
            published_.erase(it);
        }
    }

    Token browse(const std::string& type, std::function<void(const std::vector<Service>&)> onResults) override
    {
        const Token token = next_++;
        Browser& b = browsers_[token];
        b.type = type;
        b.onResults = std::move(onResults);
        if (!poll_)
            return token;
        Lock lock(poll_);
        if (running())
            startBrowser(token, b);
        return token;
    }

    void stopBrowsing(Token token) override
    {
        const auto it = browsers_.find(token);
        if (it == browsers_.end())
            return;
        if (poll_) {
            Lock lock(poll_);
            freeBrowser(it->second);
            browsers_.erase(it);
        } else {
            browsers_.erase(it);
        }
    }

    Token resolve(const std::string& name, const std::string& type, const std::string& domain,
                  std::function<void(std::optional<Endpoint>)> done) override
    {
        const Token token = next_++;
        if (!poll_) {
            post([done = std::move(done)] { done(std::nullopt); });
            return token;
        }
        Lock lock(poll_);
        if (!running()) {
            post([done = std::move(done)] { done(std::nullopt); });
            return token;
        }
        auto& r = resolvers_[token];
        r.owner = this;
        r.token = token;
        r.done = std::move(done);
        r.resolver = avahi_service_resolver_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, name.c_str(),
                                                type.c_str(), domain.empty() ? nullptr : domain.c_str(),
                                                AVAHI_PROTO_UNSPEC, AvahiLookupFlags(0), &AvahiDiscovery::resolved, &r);
        if (!r.resolver) {
            post([done = std::move(r.done)] { done(std::nullopt); });
            resolvers_.erase(token);
        }
        return token;
    }

    void cancelResolve(Token token) override
    {
        if (!poll_)
            return;
        Lock lock(poll_);
        const auto it = resolvers_.find(token);
        if (it == resolvers_.end())
            return;
        if (it->second.resolver)
            avahi_service_resolver_free(it->second.resolver);
        resolvers_.erase(it);
    }

private:
    struct Lock {
        explicit Lock(AvahiThreadedPoll* p) : poll(p) { avahi_threaded_poll_lock(poll); }
        ~Lock() { avahi_threaded_poll_unlock(poll); }
        AvahiThreadedPoll* poll;
    };

    struct Published {
        std::string type;
        std::string name;
        std::uint16_t port = 0;
        Txt txt;
        std::function<void(const std::string&)> onName;
        AvahiEntryGroup* group = nullptr;
        AvahiDiscovery* owner = nullptr;
        Token token = 0;
    };

    struct Found {
        AvahiIfIndex interface;
        AvahiProtocol protocol;
        std::string name;
        std::string domain;
        Txt txt;
        AvahiServiceResolver* resolver = nullptr;
    };

    struct Browser {
        std::string type;
        std::function<void(const std::vector<Service>&)> onResults;
        AvahiServiceBrowser* browser = nullptr;
        std::vector<std::unique_ptr<Found>> found;
        AvahiDiscovery* owner = nullptr;
        Token token = 0;
    };

    struct Resolving {
        AvahiDiscovery* owner = nullptr;
        Token token = 0;
        std::function<void(std::optional<Endpoint>)> done;
        AvahiServiceResolver* resolver = nullptr;
    };

    bool running() const { return client_ && avahi_client_get_state(client_) == AVAHI_CLIENT_S_RUNNING; }

    void post(std::function<void()> task)
    {
        QMetaObject::invokeMethod(context_.get(), std::move(task), Qt::QueuedConnection);
    }

    void createClient()
    {
        int error = 0;
        client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AVAHI_CLIENT_NO_FAIL, &AvahiDiscovery::clientChanged,
                                   this, &error);
        if (!client_)
            qCCritical(linkLog) << "Service discovery is not available:" << avahi_strerror(error);
    }

    static void clientChanged(AvahiClient* client, AvahiClientState state, void* userdata)
    {
        auto* self = static_cast<AvahiDiscovery*>(userdata);
        if (!self->client_)
            self->client_ = client; // the first call comes from inside avahi_client_new
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            self->daemonMissingLogged_ = false;
            for (auto& [token, p] : self->published_)
                self->registerService(token, p);
            for (auto& [token, b] : self->browsers_)
                if (!b.browser)
                    self->startBrowser(token, b);
            break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            for (auto& [token, p] : self->published_)
                if (p.group)
                    avahi_entry_group_reset(p.group);
            break;
        case AVAHI_CLIENT_CONNECTING:
            if (!self->daemonMissingLogged_) {
                self->daemonMissingLogged_ = true;
                qCInfo(linkLog) << "No Avahi daemon runs: mains are not advertised or found until one starts; "
                                   "typed addresses still work.";
            }
            break;
        case AVAHI_CLIENT_FAILURE:
            if (avahi_client_errno(client) == AVAHI_ERR_DISCONNECTED) {
                // The daemon went away: start over and wait for it to come back.
                self->dropAvahiObjects();
                avahi_client_free(client);
                self->client_ = nullptr;
                self->createClient();
            } else {
                qCCritical(linkLog) << "Service discovery failed:" << avahi_strerror(avahi_client_errno(client));
            }
            break;
        }
    }

    void dropAvahiObjects()
    {
        for (auto& [token, p] : published_)
            p.group = nullptr; // freed with the client
        for (auto& [token, b] : browsers_) {
            b.browser = nullptr;
            for (auto& f : b.found)
                f->resolver = nullptr;
            b.found.clear();
            reportBrowser(b);
        }
        for (auto& [token, r] : resolvers_) {
            post([done = std::move(r.done)] { done(std::nullopt); });
        }
        resolvers_.clear();
    }

    void registerService(Token token, Published& p)
    {
        p.owner = this;
        p.token = token;
        if (!p.group)
            p.group = avahi_entry_group_new(client_, &AvahiDiscovery::groupChanged, &p);
        if (!p.group)
            return;
        if (!avahi_entry_group_is_empty(p.group))
            return;
        AvahiStringList* txt = nullptr;
        for (const auto& [key, value] : p.txt)
            txt = avahi_string_list_add_pair(txt, key.c_str(), value.c_str());
        int result = 0;
        for (int attempt = 0; attempt < 32; ++attempt) {
            result =
                avahi_entry_group_add_service_strlst(p.group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                     p.name.c_str(), p.type.c_str(), nullptr, nullptr, p.port, txt);
            if (result != AVAHI_ERR_COLLISION)
                break;
            rename(p);
        }
        avahi_string_list_free(txt);
        if (result < 0) {
            qCCritical(linkLog) << "Could not advertise" << p.type.c_str() << ":" << avahi_strerror(result);
            return;
        }
        avahi_entry_group_commit(p.group);
    }

    static void rename(Published& p)
    {
        char* alternative = avahi_alternative_service_name(p.name.c_str());
        p.name = alternative;
        avahi_free(alternative);
    }

    static void groupChanged(AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata)
    {
        auto* p = static_cast<Published*>(userdata);
        if (!p->owner)
            return;
        if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) {
            if (p->onName)
                p->owner->post([owner = p->owner, token = p->token, name = p->name] {
                    const auto it = owner->published_.find(token);
                    if (it != owner->published_.end() && it->second.onName)
                        it->second.onName(name);
                });
        } else if (state == AVAHI_ENTRY_GROUP_COLLISION) {
            rename(*p);
            avahi_entry_group_reset(group);
            p->owner->registerService(p->token, *p);
        }
    }

    void startBrowser(Token token, Browser& b)
    {
        b.owner = this;
        b.token = token;
        b.browser = avahi_service_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, b.type.c_str(), nullptr,
                                              AvahiLookupFlags(0), &AvahiDiscovery::browsed, &b);
    }

    void freeBrowser(Browser& b)
    {
        for (auto& f : b.found)
            if (f->resolver)
                avahi_service_resolver_free(f->resolver);
        b.found.clear();
        if (b.browser)
            avahi_service_browser_free(b.browser);
        b.browser = nullptr;
    }

    void reportBrowser(Browser& b)
    {
        std::vector<Service> list;
        for (const auto& f : b.found) {
            const bool seen =
                std::any_of(list.begin(), list.end(), [&](const Service& s) { return s.name == f->name; });
            if (!seen)
                list.push_back({f->name, b.type, f->domain, f->txt});
        }
        post([this, token = b.token, list = std::move(list)] {
            const auto it = browsers_.find(token);
            if (it != browsers_.end() && it->second.onResults)
                it->second.onResults(list);
        });
    }

    static void browsed(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                        const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* userdata)
    {
        auto* b = static_cast<Browser*>(userdata);
        AvahiDiscovery* self = b->owner;
        if (event == AVAHI_BROWSER_NEW) {
            auto f = std::make_unique<Found>();
            f->interface = interface;
            f->protocol = protocol;
            f->name = name;
            f->domain = domain;
            f->resolver =
                avahi_service_resolver_new(self->client_, interface, protocol, name, type, domain, AVAHI_PROTO_UNSPEC,
                                           AvahiLookupFlags(0), &AvahiDiscovery::gotTxt, b);
            b->found.push_back(std::move(f));
            self->reportBrowser(*b);
        } else if (event == AVAHI_BROWSER_REMOVE) {
            std::erase_if(b->found, [&](const std::unique_ptr<Found>& f) {
                const bool match =
                    f->interface == interface && f->protocol == protocol && f->name == name && f->domain == domain;
                if (match && f->resolver)
                    avahi_service_resolver_free(f->resolver);
                return match;
            });
            self->reportBrowser(*b);
        } else if (event == AVAHI_BROWSER_FAILURE) {
            qCCritical(linkLog) << "Browsing" << b->type.c_str() << "failed";
        }
    }

    static void gotTxt(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                       const char*, const char*, const char*, const char*, const AvahiAddress*, uint16_t,
                       AvahiStringList* txt, AvahiLookupResultFlags, void* userdata)
    {
        auto* b = static_cast<Browser*>(userdata);
        for (auto& f : b->found) {
            if (f->resolver != resolver)
                continue;
            if (event == AVAHI_RESOLVER_FOUND)
                f->txt = txtOf(txt);
            avahi_service_resolver_free(resolver);
            f->resolver = nullptr;
            b->owner->reportBrowser(*b);
            return;
        }
    }

    static Txt txtOf(AvahiStringList* list)
    {
        Txt out;
        for (AvahiStringList* item = list; item; item = avahi_string_list_get_next(item)) {
            char* key = nullptr;
            char* value = nullptr;
            size_t size = 0;
            if (avahi_string_list_get_pair(item, &key, &value, &size) == 0) {
                out[key] = value ? std::string(value, size) : std::string();
                avahi_free(key);
                avahi_free(value);
            }
        }
        return out;
    }

    static void resolved(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol,
                         AvahiResolverEvent event, const char*, const char*, const char*, const char*,
                         const AvahiAddress* address, uint16_t port, AvahiStringList*, AvahiLookupResultFlags,
                         void* userdata)
    {
        auto* r = static_cast<Resolving*>(userdata);
        AvahiDiscovery* self = r->owner;
        std::optional<Endpoint> endpoint;
        if (event == AVAHI_RESOLVER_FOUND && address) {
            char text[AVAHI_ADDRESS_STR_MAX] = {};
            avahi_address_snprint(text, sizeof text, address);
            std::string host = text;
            // A link-local IPv6 address means nothing without its interface.
            if (address->proto == AVAHI_PROTO_INET6 && host.rfind("fe80", 0) == 0) {
                char name[IF_NAMESIZE] = {};
                if (if_indextoname(static_cast<unsigned>(interface), name))
                    host += std::string("%") + name;
            }
            endpoint = Endpoint{host, port};
        }
        avahi_service_resolver_free(resolver);
        auto done = std::move(r->done);
        self->resolvers_.erase(r->token);
        self->post([done = std::move(done), endpoint] { done(endpoint); });
    }

    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    // Node-based maps: Avahi holds pointers to their values.
    std::map<Token, Published> published_;
    std::map<Token, Browser> browsers_;
    std::map<Token, Resolving> resolvers_;
    std::atomic<Token> next_{1};
    bool daemonMissingLogged_ = false;
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
};

} // namespace

std::shared_ptr<ServiceDiscovery> makeAvahiDiscovery()
{
    return std::make_shared<AvahiDiscovery>();
}

} // namespace brevant
