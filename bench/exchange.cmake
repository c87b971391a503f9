# Wall-time helper for the exchange comparison against curl (run-20-exchange.sh).
add_executable(exchange-timer ${CMAKE_CURRENT_LIST_DIR}/exchange/ExchangeTimer.cpp)
