// What the container operations need of the program's settings: the favourites and startup
// lists and the AutoAddFavorite option. The program installs its settings object here.
#pragma once

#include <string>

namespace PelkContainers {

class IContainerLists {
public:
    virtual bool autoAddFavorite() = 0;
    virtual bool isFavourite(const std::string& path) = 0;
    virtual void addFavourite(const std::string& path) = 0;
    virtual void addStartup(const std::string& path) = 0;
    virtual void save() = 0;

protected:
    ~IContainerLists() = default;
};

// Null (the default): no lists, nothing is added.
void setContainerLists(IContainerLists* lists);
IContainerLists* containerLists();

} // namespace PelkContainers
