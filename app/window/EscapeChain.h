#pragma once
// What Escape ends: links in order, each a test for something running and
// the way to end it. One press ends the first link that runs; with nothing
// running it does nothing.

#include <functional>
#include <string>
#include <utility>
#include <vector>

class TEscapeChain {
public:
    struct TLink {
        std::string Name;
        std::function<bool()> Running;
        std::function<void()> End;
    };

    // Adds a link after the others.
    void Add(std::string name, std::function<bool()> running, std::function<void()> end) {
        FLinks.push_back(TLink{std::move(name), std::move(running), std::move(end)});
    }

    // The name of the link that ended, empty when none ran.
    std::string Walk() const {
        for (const TLink& link : FLinks)
            if (link.Running()) {
                link.End();
                return link.Name;
            }
        return {};
    }

private:
    std::vector<TLink> FLinks;
};
