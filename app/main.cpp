#include "app/field.hpp"

#include <memory>

int main() {
    auto field = std::make_unique<kelpa::Field>();
    field->Make_Mis();
    return 0;
}
