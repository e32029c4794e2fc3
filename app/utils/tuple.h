#pragma once

// Plain records of two, three and seven values. The university clients return a Tuple of an
// optional failure and the data they could get; the spiders' refresh result is a Tuple7.
template <typename A, typename B>
struct Tuple {
    A item1;
    B item2;

    bool operator==(const Tuple&) const = default;
};

template <typename A, typename B, typename C>
struct Tuple3 {
    A item1;
    B item2;
    C item3;

    bool operator==(const Tuple3&) const = default;
};

template <typename A, typename B, typename C, typename D, typename E, typename F, typename G>
struct Tuple7 {
    A item1;
    B item2;
    C item3;
    D item4;
    E item5;
    F item6;
    G item7;

    bool operator==(const Tuple7&) const = default;
};

template <typename A, typename B>
Tuple(A, B) -> Tuple<A, B>;
template <typename A, typename B, typename C>
Tuple3(A, B, C) -> Tuple3<A, B, C>;
template <typename A, typename B, typename C, typename D, typename E, typename F, typename G>
Tuple7(A, B, C, D, E, F, G) -> Tuple7<A, B, C, D, E, F, G>;
