// secret layer
